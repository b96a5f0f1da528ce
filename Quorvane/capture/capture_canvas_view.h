#pragma once

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Quorvane/capture/capture_interaction.h"
#include "Quorvane/capture/capture_toolbar.h"

class QKeyEvent;

namespace quorvane {

// A key event as the canvas reads it (Ctrl is the command key).
CanvasKey canvasKeyFrom(const QKeyEvent& event);

// The inline text field: its text in the label's font, its hint made smaller where the field's
// width would cut it, so it always shows whole.
class CaptureTextField final : public QLineEdit {
 public:
  CaptureTextField(QWidget* parent, QString hint);
  const QString& hint() const { return hint_; }
  QFont hintFont() const;
  QRect hintRoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString hint_;
};

// The view over one display during a capture: the frozen image, the selection and marks, the
// toolbars and the inline text field. The logic lives in `interaction`.
class CaptureCanvasView final : public QWidget, public CaptureCanvasHost {
 public:
  // `screenFrame` and `windowRects` are Qt global coordinates; `snapshot` is in device pixels.
  // `backdrop`, made ahead from the snapshot for this display, spares the first paint that work.
  CaptureCanvasView(QWidget* parent, QRectF screenFrame, QImage snapshot, CaptureLaunchMode mode,
                    const std::vector<QRectF>& windowRects, std::function<void()> onRequestKeyForText,
                    std::function<void(CaptureOutcome)> onFinish, CanvasBackdrop backdrop = {});
  ~CaptureCanvasView() override;

  CaptureInteraction& interaction() { return interaction_; }
  const CaptureInteraction& interaction() const { return interaction_; }
  void handleCanvasKey(const QKeyEvent& event) { interaction_.handleCanvasKey(canvasKeyFrom(event)); }
  bool hasInlineTextField() const { return inlineTextField != nullptr; }
  // Off while another program holds the keyboard or pointer: no key or click acts then, and
  // none whose press the canvas did not see acts later.
  void setInputEnabled(bool enabled);
  // Closes the inline text field without keeping its text, cancels the banner, drops the image.
  void tearDown();

  // Where key presses go while a capture runs (the controller routes them between displays);
  // without it the canvas handles its own keys.
  std::function<void(const QKeyEvent&)> onKeyDown;

  CaptureToolbar* toolbarView = nullptr;
  CaptureSubToolbar* subToolbarView = nullptr;
  QPointer<QLineEdit> inlineTextField;
  std::optional<std::string> statusBanner;
  QTimer statusClearTimer;

  // Host of the interaction.
  void redraw() override { update(); }
  void redrawArea(const QRectF& area) override { update(area.toAlignedRect()); }
  void setCanvasCursor(CanvasCursor cursor) override;
  void layoutToolbars() override;
  void hideToolbars() override;
  void toolChanged(CaptureTool tool) override;
  void showStatusBanner(const std::string& text, double seconds) override;
  void openTextField(const InlineTextRequest& request) override;
  QString closeTextField() override;
  void requestKeyForText() override;
  void copyText(const QString& text) override;
  void finish(CaptureOutcome outcome) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshSubToolbar();
  void setStatusBanner(std::optional<std::string> text);

  std::function<void()> onRequestKeyForText_;
  std::function<void(CaptureOutcome)> onFinish_;
  CaptureInteraction interaction_;
  CanvasBackdrop backdrop_;
  StrokeSpriteCache strokeSprites_;
  bool inputEnabled_ = true;
  bool pressSeen_ = false;        // the left button's press of the drag going on
  std::vector<int> keysDown_;      // keys whose press reached the canvas
};

}  // namespace quorvane
