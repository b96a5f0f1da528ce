/*
 * Works out whether the process runs in an X11 session with a live EWMH window manager, and if
 * not, why. sessionState tests the conditions in order and stops at the first that fails. It
 * leaves the last test to windowManagerCheckWindow, which keeps "no manager" (XCB_NONE) apart from
 * "could not ask" (an error).
 */
#include "platform/x11/x11_session.h"

#include <cstdlib>
#include <string_view>

namespace quorvane::x11 {

std::string_view describe(SessionProblem problem) {
  switch (problem) {
    case SessionProblem::none: return "X11 session with an EWMH window manager";
    case SessionProblem::waylandSession: return "Wayland session";
    case SessionProblem::noDisplay: return "not running on X11";
    case SessionProblem::connectionLost: return "the X server connection was lost";
    case SessionProblem::noWindowManager: return "no EWMH window manager";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown";
}

std::expected<xcb_window_t, X11Error> windowManagerCheckWindow(Connection& connection) {
  auto fromRoot = connection.property(connection.root(), Atom::_NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
  if (!fromRoot) return std::unexpected(fromRoot.error());
  const auto rootValues = fromRoot->values32();
  if (rootValues.empty() || rootValues[0] == XCB_NONE) return XCB_NONE;
  // A stale property left by a window manager that died names a window that is gone or no
  // longer points at itself.
  const xcb_window_t check = rootValues[0];
  auto fromCheck = connection.property(check, Atom::_NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
  if (!fromCheck) {
    // A vanished window is an ordinary answer here, not an error.
    if (fromCheck.error() == X11Error::windowGone) return XCB_NONE;
    return std::unexpected(fromCheck.error());
  }
  const auto checkValues = fromCheck->values32();
  if (checkValues.empty() || checkValues[0] != check) return XCB_NONE;
  return check;
}

SessionState sessionState(Connection* connection) {
  SessionState state;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  // Tested before the connection, since Xwayland gives a Wayland session a working X connection
  // too.
  if (type && std::string_view(type) == "wayland") {
    state.problem = SessionProblem::waylandSession;
    return state;
  }
  if (!connection) {
    state.problem = SessionProblem::noDisplay;
    return state;
  }
  if (!connection->alive()) {
    state.problem = SessionProblem::connectionLost;
    return state;
  }
  auto check = windowManagerCheckWindow(*connection);
  if (!check) {
    // The query itself may have found the connection broken, so alive() is asked again.
    state.problem = connection->alive() ? SessionProblem::noWindowManager : SessionProblem::connectionLost;
    return state;
  }
  if (*check == XCB_NONE) {
    state.problem = SessionProblem::noWindowManager;
    return state;
  }
  state.problem = SessionProblem::none;
  // The name is optional: when it cannot be read, the problem stays none and the name empty.
  if (auto name = connection->property(*check, Atom::_NET_WM_NAME)) state.windowManager = name->text();
  return state;
}

}  // namespace quorvane::x11
