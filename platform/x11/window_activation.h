#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string_view>

#include "platform/x11/x11_connection.h"

namespace quorvane::x11 {

// The X server time an activation token carries: startup notification IDs, and the activation
// tokens GLib and the desktops make on X11, end in "_TIME" and the time of the user's action.
// Nothing for a token without one.
std::optional<xcb_timestamp_t> activationTime(std::string_view token);

// Brings a top-level window of ours to the front with the focus, as asked for by the user's
// action at `time`: the window's user time first (so the window manager does not take the
// request for one older than the user's last action elsewhere), then _NET_ACTIVE_WINDOW as an
// application. `requestor` is our window that has the focus now, or none.
void activateOwnWindow(Connection& connection, xcb_window_t window, xcb_timestamp_t time,
                       xcb_window_t requestor = XCB_NONE);

// Tells the desktop that the launch `startupID` stands for has shown its window, so it stops
// showing it as starting ("remove" in the startup notification protocol).
void endStartupNotification(Connection& connection, std::string_view startupID);

}  // namespace quorvane::x11
