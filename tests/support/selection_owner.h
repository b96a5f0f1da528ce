#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvane::testing {

// Another X client owning the selection `name` while it lives: stands in for a clipboard
// manager (CLIPBOARD_MANAGER) or a system tray (_NET_SYSTEM_TRAY_S0). It answers nothing.
class SelectionOwner {
 public:
  explicit SelectionOwner(std::string_view name);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  // Sets a CARDINAL property on the owner's window, as a tray sets _NET_SYSTEM_TRAY_COLORS.
  void setCardinals(std::string_view property, const std::vector<std::uint32_t>& values);

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
};

}  // namespace quorvane::testing
