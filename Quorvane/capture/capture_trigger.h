#pragma once

namespace quorvane {

// Where a capture was asked for. A request from a menu waits until the menu has left the screen,
// so the menu is not frozen into the picture; a hotkey starts at once.
enum class CaptureTrigger {
  direct,   // a hotkey
  request,  // an action URL (Files' menu, or a program)
  menu,     // the tray menu
};

}  // namespace quorvane
