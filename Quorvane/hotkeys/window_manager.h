#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorvane/hotkeys/window_geometry.h"
#include "platform/x11/x11_windows.h"
#include "shared/preferences.h"
#include "shared/quorvane_action.h"

namespace quorvane {

class ToastHUD;

// The display frames: each monitor's work area, in the monitors' order (primary first).
std::vector<LayoutRect> displayFrames(const std::vector<x11::Monitor>& monitors);

// The toast subtitle that names the undo shortcut.
std::string undoHint(std::string_view shortcut);

// Arranges other applications' windows through the window manager, with a one-step undo. Main
// thread only; every call returns once the window manager has answered (or a bounded wait).
class WindowManager {
 public:
  struct Dependencies {
    // The X connection; none when the application is not on X11.
    std::function<x11::Connection*()> connection;
    std::function<std::unique_ptr<x11::WindowSystem>(x11::Connection&)> windowSystem;
    std::function<QuorvanePreferences()> preferences;
    ToastHUD* toast = nullptr;
    // The registered tileUndo shortcut as shown, none while it is not registered.
    std::function<std::optional<std::string>()> undoShortcut;
    std::function<void()> beep;
    // How long one window may take to reach its new frame.
    std::chrono::milliseconds answerTimeout{500};
    // The active window now, or the one a desktop menu took the focus from as it opened.
    std::function<std::optional<x11::WindowID>()> activeOrJustBefore;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  };

  // On Qt's connection, the stored preferences, the shared toast and hotkeys, the X bell.
  static WindowManager& shared();
  explicit WindowManager(Dependencies dependencies);

  // Shows its own notices; never fails to the caller.
  void perform(WindowArrangeAction action);

  // Notes the window the user is in, for an arrangement chosen from a menu that takes the focus
  // while it is open (GNOME Shell's tray menu sets no active window then). Called when the tray
  // menu opens and when the file manager's menu asks; an arrangement with no active window
  // takes that one for a while.
  void rememberActiveWindow();

  // The front windows of other applications that tiling may take, top first.
  static std::vector<x11::WindowInfo> frontWindows(x11::WindowSystem& windows, std::size_t limit);

 private:
  struct WindowSnapshot {
    x11::WindowID window = 0;
    x11::Rect frame;
  };

  void arrangeFocusedWindow(x11::WindowSystem& windows, WindowArrangeAction action,
                            const std::vector<LayoutRect>& displays, double gap);
  void tileWindows(x11::WindowSystem& windows, WindowArrangeAction action,
                   std::vector<LayoutRect> displays, double gap);
  void undoArrangement(x11::WindowSystem& windows);
  std::optional<x11::Rect> setFrame(x11::WindowSystem& windows, x11::WindowID window,
                                    const LayoutRect& frame);

  Dependencies deps_;
  std::vector<WindowSnapshot> lastUndoSnapshots_;
  std::optional<x11::WindowID> remembered_;
  std::chrono::steady_clock::time_point rememberedAt_{};
};

}  // namespace quorvane
