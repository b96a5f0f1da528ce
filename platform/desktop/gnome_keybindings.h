#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::desktop {

// GNOME's own keybindings, as written in its settings: the window manager's, the shell's,
// Mutter's and the settings daemon's media keys with the user's custom keybindings. Schemas
// that are not installed are skipped. Lives on the thread that runs GLib's default main
// context (Qt's main thread), where changes are reported.
class GnomeKeybindings {
 public:
  GnomeKeybindings();
  ~GnomeKeybindings();
  GnomeKeybindings(const GnomeKeybindings&) = delete;
  GnomeKeybindings& operator=(const GnomeKeybindings&) = delete;

  // Every accelerator bound now ("<Control><Alt>Left", ...), as written.
  std::vector<std::string> accelerators() const;
  // Called after any of them changed (once per change signal; callers may coalesce).
  void setChangeHandler(std::function<void()> handler);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvane::desktop
