#pragma once

#include <functional>
#include <memory>
#include <set>

#include "platform/x11/x11_keys.h"

namespace quorvane {

// Key combinations the desktop keeps for itself. GNOME's window manager takes its keybindings
// through XInput 2 ahead of every key grab, so the X server grants ours there and the desktop
// still gets the keys: such a combination is held, whatever the grab says.
class DesktopShortcuts {
 public:
  virtual ~DesktopShortcuts() = default;
  virtual std::set<x11::KeyChord> heldChords() = 0;
  // Called on the main thread when the desktop's keybindings change.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
};

// GNOME's keybindings (window manager, shell, Mutter, media keys and custom keybindings) while
// GNOME Shell, Mutter or Metacity manages the display; none on any other desktop. `connection`
// must outlive it.
std::unique_ptr<DesktopShortcuts> gnomeDesktopShortcuts(x11::Connection& connection);

}  // namespace quorvane
