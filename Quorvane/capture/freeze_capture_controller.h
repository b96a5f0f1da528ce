#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "Quorvane/capture/capture_canvas_drawing.h"
#include "Quorvane/capture/capture_outcome.h"
#include "Quorvane/capture/capture_trigger.h"
#include "shared/quorvane_action.h"

class QKeyEvent;
class QScreen;

namespace quorvane {

class CaptureCanvasView;

// The frameless window that covers one display for the whole capture, above everything and out
// of the window manager's hands.
class CaptureOverlayPanel final : public QWidget {
 public:
  CaptureOverlayPanel(QScreen* screen, QImage snapshot, CanvasBackdrop backdrop, CaptureLaunchMode mode,
                      const std::vector<QRectF>& windowRects);
  QPointer<CaptureCanvasView> canvas;
};

// One display to read: its area of the root window in device pixels.
struct CaptureDisplay {
  std::size_t index = 0;
  int x = 0, y = 0, width = 0, height = 0;
  double devicePixelRatio = 1;
};
enum class DisplayReadFailure { unreadable, unsupportedFormat };

// The notices a capture that cannot start shows, in the interface language when asked.
enum class CaptureNotice {
  noX11Session,        // the desktop's session is not X11
  inputHeld,           // another program kept the keyboard or pointer
  unsupportedDisplay,  // no display's pixels could be read in their format
};
struct CaptureNoticeText {
  std::string title, subtitle;
};
CaptureNoticeText captureNoticeText(CaptureNotice notice);

// The freeze capture: every display frozen at once, one overlay each, one outcome per start.
class FreezeCaptureController {
 public:
  static FreezeCaptureController& shared();

  // Calls `completion` exactly once per start.
  void startCapture(CaptureLaunchMode mode, std::function<void(CaptureOutcome)> completion,
                    CaptureTrigger trigger = CaptureTrigger::direct);
  // Ends the running (or waiting) capture with `outcome`; nothing when none runs.
  void finishCapture(CaptureOutcome outcome);
  // Loads the toolbar's symbols once; may be called from any thread shortly after launch.
  static void prewarmToolbarSymbols();

  // The overlay panels of the running capture; non-empty counts as an open window.
  std::vector<QWidget*> panels;
  CaptureLaunchMode activeMode = CaptureLaunchMode::freeze;
  // A capture is waiting to start or on screen.
  bool isActive() const { return waiting_ || !panels.empty(); }
  // The capture holds the keyboard and pointer; until then no key or click acts on it.
  bool holdsInput() const { return inputGrabbed_; }

  // The canvases of the running capture, in screen order.
  std::vector<CaptureCanvasView*> canvases() const;
  // Sends a key press to the canvas it belongs to: the one with a selection, else the one under
  // the mouse, else the first.
  void routeKeyDown(const QKeyEvent& event);

  // Called each time a capture's overlays are on screen (for work that should be ready when a
  // region is chosen, such as warming text recognition).
  std::function<void()> onOverlayShown;

  // How a display is read; called on worker threads, one per display at once. The default (also
  // for an empty reader) reads the X server.
  using DisplayReader = std::function<std::expected<QImage, DisplayReadFailure>(const CaptureDisplay&)>;
  void setDisplayReader(DisplayReader reader);
  // How long a capture waits for a menu to go, and for another program to let go of the
  // keyboard and pointer.
  struct Patience {
    std::chrono::milliseconds menu{300};     // in all, from the request
    std::chrono::milliseconds fade{200};     // a compositing manager's fade after a menu goes
    std::chrono::milliseconds exposed{50};   // without one, for the windows below to repaint
    std::chrono::milliseconds grabRetry{30};
    std::chrono::milliseconds grabGiveUp{3000};
  };
  Patience patience;

 private:
  using Clock = std::chrono::steady_clock;

  FreezeCaptureController();
  void waitForMenus();
  void freezeDisplays();
  void presentOverlays(const std::vector<QScreen*>& screens, std::vector<QImage> images,
                       std::vector<CanvasBackdrop> backdrops, CaptureLaunchMode mode);
  void tryGrabInput();
  void endWithNotice(CaptureNotice notice);

  std::function<void(CaptureOutcome)> onComplete_;
  DisplayReader reader_;
  std::uint32_t previousWindow_ = 0;
  bool inputGrabbed_ = false;
  // Waiting for a menu to leave the screen.
  bool waiting_ = false;
  CaptureTrigger trigger_ = CaptureTrigger::direct;
  Clock::time_point requestedAt_, menuLastSeen_;
  bool menuSeen_ = false;
  // Waiting for another program's grab to end, on the panel that has the focus.
  Clock::time_point grabDeadline_;
  QPointer<QWidget> keyPanel_;
  // Both waits run on the event loop; the timers live with the application.
  QTimer* timer(QPointer<QTimer>& slot);
  QPointer<QTimer> menuTimer_, grabTimer_;
};

}  // namespace quorvane
