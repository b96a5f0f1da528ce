#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::x11 {

using WindowID = std::uint32_t;

// A rectangle in root-window pixels, y growing downwards.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class WindowError {
  noConnection,   // no X server, or the connection broke
  windowGone,     // the window was destroyed (or never existed)
  requestFailed,  // the server refused the request
};
std::string_view describe(WindowError error);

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

// Other clients' top-level windows through the window manager (EWMH). Every call is a round
// trip on the caller's thread; a window that vanished is an error value, never a crash.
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
  virtual std::expected<WindowInfo, WindowError> window(WindowID id) = 0;
  virtual std::expected<Rect, WindowError> frame(WindowID id) = 0;
  // Leaves the maximised and full-screen states, asks the window manager to put the outer frame
  // at `frame` and waits up to `timeout` for its answer. Returns the frame read back then (which
  // may differ: size increments, minimum sizes, a window manager that refuses).
  virtual std::expected<Rect, WindowError> setFrame(WindowID id, Rect frame,
                                                    std::chrono::milliseconds timeout) = 0;
  // Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW as a pager).
  virtual std::expected<void, WindowError> activate(WindowID id) = 0;
};

// The xcb implementation on its own connection to `display` (DISPLAY when null); none when no
// server answers.
std::unique_ptr<WindowSystem> connectWindowSystem(const char* display = nullptr);

}  // namespace quorvane::x11
