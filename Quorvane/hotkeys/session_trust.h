#pragma once

#include <string>

#include "platform/x11/x11_session.h"

namespace quorvane {

// Global hotkeys, window arrangement, screen grabs and the simulated copy need an X11 session
// with an EWMH window manager: that is what "trusted" means here.
x11::SessionState currentSession();
bool isSessionTrusted();

// Why the session is not trusted, in the user's language, for permission rows and notices;
// empty when it is.
std::string sessionTrustReason(x11::SessionProblem problem);
inline std::string sessionTrustReason() { return sessionTrustReason(currentSession().problem); }

}  // namespace quorvane
