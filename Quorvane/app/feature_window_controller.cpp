/*
 * Ties a window to a controller that watches its events and reports the first close event that
 * arrives accepted. A flag keeps that report to one: windowWillClose runs first, then the handler,
 * which receives the controller. The controller deletes the window it still holds when it is
 * destroyed.
 */
#include "Quorvane/app/feature_window_controller.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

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
    reported_ = true;
    windowWillClose();
    if (onClose_) {
      // The handler is moved out and the member cleared before the call, so onClose_ is already
      // empty while the handler runs.
      auto handler = std::move(onClose_);
      onClose_ = nullptr;
      handler(this);
    }
  }
  return QObject::eventFilter(watched, event);
}

QWidget* makePlaceholderWindow(const QString& title, const QString& message, QSize size) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setWindowTitle(title);
  auto* layout = new QVBoxLayout(window);
  auto* label = new QLabel(message, window);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  window->resize(size);
  return window;
}

}  // namespace quorvane
