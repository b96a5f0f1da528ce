#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace quorvane::x11 {

using WindowID = std::uint32_t;

// A rectangle in root-window pixels, y growing downwards.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// _NET_WM_WINDOW_TYPE, first known type wins; untyped windows are normal, or dialogs when
// transient for another window.
enum class WindowType { normal, dialog, utility, toolbar, menu, splash, dock, desktop, notification, other };

struct WindowInfo {
  WindowID id = 0;
  // The outer frame as the user sees it: the window manager's decorations included, a
  // client-side decorated window's shadow (_GTK_FRAME_EXTENTS) excluded.
  Rect frame;
  std::uint32_t pid = 0;      // _NET_WM_PID; 0 when the client does not say
  std::string instanceName;   // WM_CLASS, first part
  std::string className;      // WM_CLASS, second part ("org.gnome.Nautilus")
  std::string title;          // _NET_WM_NAME, else WM_NAME
  WindowType type = WindowType::normal;
  bool minimized = false;     // _NET_WM_STATE_HIDDEN
  bool maximized = false;     // maximised in either direction
  bool fullscreen = false;
  bool onCurrentDesktop = true;  // also for windows shown on every desktop
};

struct Monitor {
  std::string name;
  Rect geometry;
  // The part panels and docks leave free.
  Rect workArea;
  bool primary = false;
};

// Other clients' top-level windows through the window manager (EWMH). Calls are round trips on
// the connection's thread (the main thread for Qt's); a window that vanished is an error value
// (windowGone), never a crash.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // An EWMH window manager runs: _NET_SUPPORTING_WM_CHECK names a live window that names itself.
  virtual bool hasEWMHWindowManager() = 0;
  // The monitors, primary first, then in the server's order. Without RandR monitors, one
  // monitor covering the root window.
  virtual std::vector<Monitor> monitors() = 0;
  // _NET_ACTIVE_WINDOW, none when no window is active.
  virtual std::optional<WindowID> activeWindow() = 0;
  // The managed windows that are mapped, top of the stack first (_NET_CLIENT_LIST_STACKING).
  virtual std::vector<WindowInfo> windows() = 0;
  virtual std::expected<WindowInfo, X11Error> window(WindowID id) = 0;
  virtual std::expected<Rect, X11Error> frame(WindowID id) = 0;
  // Leaves the maximised and full-screen states, asks the window manager to put the outer frame
  // at `frame` and waits up to `timeout` for its answer. Returns the frame read back then (which
  // may differ: size increments, minimum sizes, a window manager that refuses).
  virtual std::expected<Rect, X11Error> setFrame(WindowID id, Rect frame,
                                                    std::chrono::milliseconds timeout) = 0;
  // Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW as a pager).
  virtual std::expected<void, X11Error> activate(WindowID id) = 0;
};

// The active window as the window manager last reported it, followed from the root window's
// property changes from the first use on (Connection::attached<ActiveWindowHistory>()). A desktop
// menu that takes the focus as it opens (GNOME Shell's) sets _NET_ACTIVE_WINDOW to none while it
// is open; this still knows the window the user was in.
class ActiveWindowHistory {
 public:
  explicit ActiveWindowHistory(Connection& connection);
  // The active window now; when none, the one that was active until at most `within` ago.
  std::optional<WindowID> activeOrJustBefore(std::chrono::milliseconds within);

 private:
  void read();
  Connection& connection_;
  WindowID current_ = 0, previous_ = 0;
  std::chrono::steady_clock::time_point changed_{};
  Connection::Subscription subscription_;
};

// The xcb implementation on `connection` (usually Connection::qt()), which must outlive it.
std::unique_ptr<WindowSystem> windowSystem(Connection& connection);
// The same on a connection of its own to `display` (DISPLAY when null), for tools and tests;
// none when no server answers.
std::unique_ptr<WindowSystem> connectWindowSystem(const char* display = nullptr);

}  // namespace quorvane::x11
