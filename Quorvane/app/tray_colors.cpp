/*
 * Finds the window that owns the tray selection of the current screen and reads the colour
 * property from it; a step that finds nothing ends the lookup with no colour.
 */
#include "Quorvane/app/tray_colors.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/x11/x11_connection.h"

namespace quorvane {

std::optional<QColor> systemTrayForeground() {
  x11::Connection* x = x11::Connection::qt();
  if (!x) return std::nullopt;
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    // The screen number follows the last dot after the colon: ":0.1" gives 1 and ":0" stays at 0.
    // A dot before the colon belongs to a host name and is passed over.
    if (const char* dot = std::strrchr(display, '.'); dot && dot > std::strrchr(display, ':')) {
      screen = std::atoi(dot + 1);
    }
  }
  const xcb_atom_t selection = x->intern("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
  const xcb_atom_t colors = x->intern("_NET_SYSTEM_TRAY_COLORS");
  if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE) return std::nullopt;
  auto owner = x->reply(xcb_get_selection_owner(x->raw(), selection), xcb_get_selection_owner_reply);
  if (!owner || (*owner)->owner == XCB_WINDOW_NONE) return std::nullopt;
  auto property = x->property((*owner)->owner, colors, XCB_ATOM_CARDINAL, 12 * 4);
  if (!property) return std::nullopt;
  // Foreground, error, warning, success; each red, green, blue from 0 to 65535.
  const std::vector<std::uint32_t> value = property->values32();
  if (value.size() < 3) return std::nullopt;
  return QColor::fromRgba64(std::uint16_t(value[0]), std::uint16_t(value[1]), std::uint16_t(value[2]));
}

}  // namespace quorvane
