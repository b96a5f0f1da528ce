#pragma once

#include <QFrame>
#include <QRectF>
#include <QSizeF>
#include <QToolButton>
#include <functional>
#include <optional>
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
};

// Tools, undo and redo, and the outputs, left to right.
class CaptureToolbar final : public CaptureToolbarPanel {
 public:
  // `withAI`: the AI engine was on when the capture started.
  CaptureToolbar(QWidget* parent, const CaptureToolbarActions& actions, bool withAI);
  const std::vector<QToolButton*>& buttons() const { return buttons_; }
  // Highlights the button of the active tool.
  void highlightTool(CaptureTool tool);

 private:
  std::vector<QToolButton*> buttons_;
};

// Line widths, colours and, for redaction, the two styles.
class CaptureSubToolbar final : public CaptureToolbarPanel {
 public:
  CaptureSubToolbar(QWidget* parent, const CaptureToolbarActions& actions);
  void refresh(CaptureTool activeTool, int colorIndex, int widthIndex, RedactStyle style);

  std::vector<QToolButton*> widthButtons;
  std::vector<QToolButton*> colorSwatches;
  std::vector<QToolButton*> redactStyleButtons;
  QWidget* redactStyleDivider = nullptr;
};

// The symbols the toolbar shows, in toolbar order (loaded ahead of the first capture).
const std::vector<const char*>& captureToolbarSymbols();

}  // namespace quorvane
