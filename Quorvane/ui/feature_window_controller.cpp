/*
 * Watches a window's events to report its closing to the subclass hook first and then to the
 * owner's handler.
 */
#include "Quorvane/ui/feature_window_controller.h"

#include <QCloseEvent>

namespace quorvane {

FeatureWindowController::FeatureWindowController(QWidget* window, CloseHandler onClose)
    : window_(window), onClose_(std::move(onClose)) {
  if (window_) window_->installEventFilter(this);
}

FeatureWindowController::~FeatureWindowController() { delete window_.data(); }

void FeatureWindowController::close() {
  if (window_) window_->close();
}

bool FeatureWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close && !reported_) {
    // Another filter or the window itself may still refuse the close.
    if (!event->isAccepted()) return false;
    // Set before the hook and the handler run, so a close they trigger is not reported again.
    reported_ = true;
    windowWillClose();
    if (onClose_) {
      // The handler runs from a local, so clearing the member cannot destroy it mid-call.
      auto handler = std::move(onClose_);
      onClose_ = nullptr;
      handler(this);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quorvane
