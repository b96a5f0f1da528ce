/*
 * Reads the state of the X session on Qt's connection anew at each call, and turns a problem found
 * there into a sentence for the user.
 */
#include "Quorvane/hotkeys/session_trust.h"

#include "shared/localization.h"

namespace quorvane {

x11::SessionState currentSession() { return x11::sessionState(x11::Connection::qt()); }

bool isSessionTrusted() { return currentSession().trusted(); }

std::string sessionTrustReason(x11::SessionProblem problem) {
  using P = x11::SessionProblem;
  // There is no default case, so a compiler that checks enum switches can report a problem that
  // has no text.
  switch (problem) {
    case P::none: return {};
    case P::waylandSession:
      return localized("Wayland 会话中不可用：请在登录时选择 X11 会话",
                       "Not available in a Wayland session: choose an X11 session when you log in");
    case P::noDisplay:
      return localized("未在 X11 显示上运行", "Not running on an X11 display");
    case P::connectionLost:
      return localized("与 X 服务器的连接已断开", "The connection to the X server was lost");
    case P::noWindowManager:
      return localized("未检测到支持 EWMH 的窗口管理器", "No EWMH window manager is running");
  }
  return {};
}

}  // namespace quorvane
