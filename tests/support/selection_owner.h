#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace quorvane::testing {

// Another X client owning the selection `name` while it lives: stands in for a clipboard
// manager (CLIPBOARD_MANAGER) or a system tray (_NET_SYSTEM_TRAY_S0). It answers nothing.
class SelectionOwner {
 public:
  explicit SelectionOwner(std::string_view name);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
};

}  // namespace quorvane::testing
