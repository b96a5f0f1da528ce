#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "Quorvane/capture/capture_outcome.h"
#include "shared/quorvane_action.h"

class QKeyEvent;
class QScreen;

namespace quorvane {

class CaptureCanvasView;

// The frameless window that covers one display for the whole capture, above everything and out
// of the window manager's hands.
class CaptureOverlayPanel final : public QWidget {
 public:
  CaptureOverlayPanel(QScreen* screen, QImage snapshot, CaptureLaunchMode mode,
                      const std::vector<QRectF>& windowRects);
  QPointer<CaptureCanvasView> canvas;
};

// The freeze capture: every display frozen at once, one overlay each, one outcome per start.
class FreezeCaptureController {
 public:
  static FreezeCaptureController& shared();

  // Calls `completion` exactly once per start.
  void startCapture(CaptureLaunchMode mode, std::function<void(CaptureOutcome)> completion);
  // Ends the running capture with `outcome`; nothing when none runs.
  void finishCapture(CaptureOutcome outcome);
  // Loads the toolbar's symbols once; may be called from any thread shortly after launch.
  static void prewarmToolbarSymbols();

  // The overlay panels of the running capture; non-empty counts as an open window.
  std::vector<QWidget*> panels;
  CaptureLaunchMode activeMode = CaptureLaunchMode::freeze;

  // The canvases of the running capture, in screen order.
  std::vector<CaptureCanvasView*> canvases() const;
  // Sends a key press to the canvas it belongs to: the one with a selection, else the one under
  // the mouse, else the first.
  void routeKeyDown(const QKeyEvent& event);

 private:
  FreezeCaptureController() = default;
  void presentOverlays(const std::vector<QScreen*>& screens, std::vector<QImage> images,
                       CaptureLaunchMode mode);
  void failCapture(bool showNotice);

  std::function<void(CaptureOutcome)> onComplete_;
  std::uint32_t previousWindow_ = 0;
  bool inputGrabbed_ = false;
};

}  // namespace quorvane
