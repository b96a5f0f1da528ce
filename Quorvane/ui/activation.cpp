/*
 * Brings a window to the front under X11's focus rules and keeps the process-wide policy value.
 * activateWindow shows the window through Qt first, then sends an X11 request stamped with the
 * caller's time or, failing that, the server's.
 */
#include "Quorvane/ui/activation.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <atomic>

#include "platform/x11/window_activation.h"

namespace quorvane {
namespace {

std::atomic<ActivationPolicy> policy{ActivationPolicy::accessory};
// The token of the request being handled (GUI thread only).
std::string callerToken;

xcb_window_t focusedWindowOfOurs() {
  QWidget* active = QApplication::activeWindow();
  return active ? static_cast<xcb_window_t>(active->winId()) : XCB_NONE;
}

}  // namespace

ActivationPolicy activationPolicy() { return policy.load(); }
void setActivationPolicy(ActivationPolicy p) { policy.store(p); }

// The old token is put back on destruction, so nested objects must end in reverse order.
CallerActivation::CallerActivation(std::string token) : previous_(std::exchange(callerToken, std::move(token))) {}
CallerActivation::~CallerActivation() { callerToken = std::move(previous_); }

void activateWindow(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
  x11::Connection* x = x11::Connection::qt();
  if (!x) return;
  if (const auto time = x11::activationTime(callerToken)) {
    x11::activateOwnWindow(*x, static_cast<xcb_window_t>(window.winId()), *time, focusedWindowOfOurs());
    x11::endStartupNotification(*x, callerToken);
    return;
  }
  // The answer comes later, when the window may be deleted or hidden, so both are checked then.
  QPointer<QWidget> target(&window);
  x->requestServerTime([target, x](xcb_timestamp_t now) {
    if (!target || !target->isVisible() || now == XCB_CURRENT_TIME) return;
    x11::activateOwnWindow(*x, static_cast<xcb_window_t>(target->winId()), now, focusedWindowOfOurs());
  });
}

}  // namespace quorvane
