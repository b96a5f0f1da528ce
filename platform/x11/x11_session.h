#pragma once

#include <string>
#include <string_view>

#include "platform/x11/x11_connection.h"

namespace quorvane::x11 {

// Why other applications' windows, keys and screens are out of reach.
enum class SessionProblem {
  none,
  waylandSession,   // an X11 client cannot reach other clients there
  noDisplay,        // not running on X11 at all
  connectionLost,   // the X server went away
  noWindowManager,  // no EWMH window manager answers _NET_SUPPORTING_WM_CHECK
};
std::string_view describe(SessionProblem problem);

struct SessionState {
  SessionProblem problem = SessionProblem::noDisplay;
  // The window manager's _NET_WM_NAME, when one answered.
  std::string windowManager;
  // Global keys, window moves, screen grabs and simulated keys work.
  bool trusted() const { return problem == SessionProblem::none; }
};

// Asked afresh on every call (a window manager may start or stop at any time); a few round
// trips. `connection` null means the application is not on X11.
SessionState sessionState(Connection* connection);

// The window of the running EWMH window manager (its check window pointing at itself), or none.
std::expected<xcb_window_t, X11Error> windowManagerCheckWindow(Connection& connection);

}  // namespace quorvane::x11
