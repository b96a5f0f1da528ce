#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QStaticText>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Quorvane/capture/capture_annotation.h"
#include "shared/quorvane_action.h"

namespace quorvane {

// Where the toolbars go for a selection (canvas coordinates, y down); absent = hidden.
struct ToolbarFrames {
  std::optional<QRectF> toolbar;
  std::optional<QRectF> subToolbar;
};
ToolbarFrames layoutToolbarFrames(CaptureLaunchMode mode, const std::optional<QRectF>& selection,
                                  CaptureTool activeTool, QSizeF canvas, QSizeF toolbarSize,
                                  QSizeF subToolbarSize);

// What the buttons ask of the canvas.
struct CaptureToolbarActions {
  std::function<void(int tag)> selectToolButton;
  std::function<void(int tag)> selectColor;
  std::function<void(int tag)> selectWidth;
  std::function<void(int tag)> selectRedactStyle;
  std::function<void()> undo, redo, copy, save, pin, ocr, translate, ai;
};

// A button of the capture's bars, painted by hand: the bars follow a dragged selection and are
// repainted on every mouse move, which a style-sheet button makes slow.
class CaptureBarButton final : public QAbstractButton {
 public:
  enum class Kind {
    tool,    // a symbol over its title
    dot,     // a line width: a centred dot
    swatch,  // a colour
    text,    // a title alone
  };
  CaptureBarButton(QWidget* parent, Kind kind);

  Kind kind() const { return kind_; }
  int tag() const { return property("tag").toInt(); }
  // Tool buttons: the symbol and the title below it; `size` in the display's logical pixels.
  void setSymbol(const char* symbol);
  void setTitle(const QString& title, double size, QFont::Weight weight);
  // Dots: the diameter; swatches: the colour.
  void setDot(double diameter);
  void setSwatch(const QColor& color);
  // Highlighted in the accent (the active tool, width or style), or the selected colour.
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void paintFace(QPainter& painter, const QColor& accent);

  struct Face {
    bool selected, hovered;
    double dpr;
    QRgb accent;
    QSize size;
    bool operator==(const Face&) const = default;
  };
  std::optional<Face> face_;
  QImage faceImage_;
  Kind kind_;
  const char* symbol_ = nullptr;
  QPixmap icon_, accentIcon_;
  QRgb accentIconColor_ = 0;
  QStaticText title_;
  QFont font_;
  double dot_ = 0;
  QColor swatch_;
  bool selected_ = false;
  bool hovered_ = false;
};

// The dark rounded panel both toolbars sit on.
class CaptureToolbarPanel : public QFrame {
 public:
  CaptureToolbarPanel(QWidget* parent, double cornerRadius);
  // Shows with a short fade, or at once when the desktop asks for less motion.
  void fadeIn();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  QImage background_;
};

// Tools, undo and redo, and the outputs, left to right.
class CaptureToolbar final : public CaptureToolbarPanel {
 public:
  // `withAI`: the AI engine was on when the capture started.
  CaptureToolbar(QWidget* parent, const CaptureToolbarActions& actions, bool withAI);
  const std::vector<CaptureBarButton*>& buttons() const { return buttons_; }
  // Highlights the button of the active tool.
  void highlightTool(CaptureTool tool);

 private:
  std::vector<CaptureBarButton*> buttons_;
};

// Line widths, colours and, for redaction, the two styles.
class CaptureSubToolbar final : public CaptureToolbarPanel {
 public:
  CaptureSubToolbar(QWidget* parent, const CaptureToolbarActions& actions);
  // Brings the highlights and what is shown up to date; its size follows.
  void refresh(CaptureTool activeTool, int colorIndex, int widthIndex, RedactStyle style);

  std::vector<CaptureBarButton*> widthButtons;
  std::vector<CaptureBarButton*> colorSwatches;
  std::vector<CaptureBarButton*> redactStyleButtons;
  QWidget* colorDivider = nullptr;
  QWidget* redactStyleDivider = nullptr;

 private:
  struct State {
    CaptureTool tool;
    int color, width;
    RedactStyle style;
    bool operator==(const State&) const = default;
  };
  std::optional<State> shown_;
};

// The symbols the toolbar shows, in toolbar order (loaded ahead of the first capture).
const std::vector<const char*>& captureToolbarSymbols();

}  // namespace quorvane
