#include "platform/x11/screen_grab.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

namespace quorvane::x11 {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

xcb_screen_t* firstScreen(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  return it.rem ? it.data : nullptr;
}

// The pixel layout we can hand out without converting: 32 bits per pixel, little-endian,
// 8-bit channels with red in the third byte.
bool supportedLayout(xcb_connection_t* connection, const xcb_screen_t& screen) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool bpp32 = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == screen.root_depth) bpp32 = it.data->bits_per_pixel == 32;
  }
  if (!bpp32) return false;
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id != screen.root_visual) continue;
      return visuals.data->red_mask == 0xff0000 && visuals.data->green_mask == 0xff00 &&
             visuals.data->blue_mask == 0xff;
    }
  }
  return false;
}

std::expected<ScreenGrab, ScreenGrabError> grabOne(xcb_connection_t* connection,
                                                   xcb_window_t root, PixelArea area) {
  xcb_generic_error_t* error = nullptr;
  auto reply = own(xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x), int16_t(area.y),
                    uint16_t(area.width), uint16_t(area.height), ~0u),
      &error));
  std::free(error);
  if (!reply) return std::unexpected(ScreenGrabError::requestFailed);
  const int length = xcb_get_image_data_length(reply.get());
  const int bytesPerLine = area.width * 4;
  if (length < bytesPerLine * area.height) return std::unexpected(ScreenGrabError::requestFailed);
  ScreenGrab grab;
  grab.width = area.width;
  grab.height = area.height;
  grab.bytesPerLine = bytesPerLine;
  grab.pixels = xcb_get_image_data(reply.get());
  grab.owner = std::shared_ptr<void>(reply.release(), &std::free);
  return grab;
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  auto reply = own(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit items of a property (windows, atoms, cardinals); empty when absent.
std::vector<uint32_t> property32(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return {};
  auto reply = own(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
  if (!reply || reply->format != 32) return {};
  const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return {items, items + xcb_get_property_value_length(reply.get()) / 4};
}

struct Atoms {
  xcb_atom_t clientListStacking, windowType, wmState, frameExtents, gtkFrameExtents, wmPid,
      activeWindow, supportingCheck;
  xcb_atom_t typeNormal, typeDialog, typeUtility, stateHidden;

  explicit Atoms(xcb_connection_t* c) {
    // Interned together: one round trip for all of them.
    static constexpr std::array<std::string_view, 12> names{
        "_NET_CLIENT_LIST_STACKING", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_STATE",             "_NET_FRAME_EXTENTS",
        "_GTK_FRAME_EXTENTS",        "_NET_WM_PID",
        "_NET_ACTIVE_WINDOW",        "_NET_SUPPORTING_WM_CHECK",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_STATE_HIDDEN"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies;
    for (std::size_t i = 0; i < names.size(); ++i) {
      cookies[i] = xcb_intern_atom(c, 0, uint16_t(names[i].size()), names[i].data());
    }
    std::array<xcb_atom_t, names.size()> values{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto reply = own(xcb_intern_atom_reply(c, cookies[i], nullptr));
      values[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    clientListStacking = values[0];
    windowType = values[1];
    wmState = values[2];
    frameExtents = values[3];
    gtkFrameExtents = values[4];
    wmPid = values[5];
    activeWindow = values[6];
    supportingCheck = values[7];
    typeNormal = values[8];
    typeDialog = values[9];
    typeUtility = values[10];
    stateHidden = values[11];
  }
};

bool offeredType(const Atoms& atoms, const std::vector<uint32_t>& types) {
  // A window without a type is a normal one; docks, desktops, menus and the like are not offered.
  if (types.empty()) return true;
  for (uint32_t t : types) {
    if (t == atoms.typeNormal || t == atoms.typeDialog || t == atoms.typeUtility) return true;
  }
  return false;
}

std::optional<PixelArea> outerFrame(xcb_connection_t* connection, const Atoms& atoms,
                                    xcb_window_t root, xcb_window_t window) {
  auto geometry = own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window),
                                             nullptr));
  if (!geometry) return std::nullopt;
  auto origin = own(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
  if (!origin) return std::nullopt;
  int left = origin->dst_x, top = origin->dst_y;
  int right = left + geometry->width, bottom = top + geometry->height;
  // Decorations drawn by the window manager belong to the window.
  if (auto e = property32(connection, window, atoms.frameExtents, XCB_ATOM_CARDINAL); e.size() == 4) {
    left -= int(e[0]);
    right += int(e[1]);
    top -= int(e[2]);
    bottom += int(e[3]);
  }
  // A client-side shadow does not.
  if (auto e = property32(connection, window, atoms.gtkFrameExtents, XCB_ATOM_CARDINAL);
      e.size() == 4) {
    left += int(e[0]);
    right -= int(e[1]);
    top += int(e[2]);
    bottom -= int(e[3]);
  }
  if (right <= left || bottom <= top) return std::nullopt;
  return PixelArea{left, top, right - left, bottom - top};
}

bool hasWindowManager(xcb_connection_t* connection, const Atoms& atoms, xcb_window_t root) {
  auto check = property32(connection, root, atoms.supportingCheck, XCB_ATOM_WINDOW);
  return !check.empty() && check.front() != XCB_NONE;
}

}  // namespace

std::vector<std::expected<ScreenGrab, ScreenGrabError>> grabRootAreas(
    xcb_connection_t* connection, const std::vector<PixelArea>& areas) {
  std::vector<std::expected<ScreenGrab, ScreenGrabError>> results(
      areas.size(), std::unexpected(ScreenGrabError::noConnection));
  if (!connection || xcb_connection_has_error(connection)) return results;
  xcb_screen_t* screen = firstScreen(connection);
  if (!screen) return results;
  if (!supportedLayout(connection, *screen)) {
    std::fill(results.begin(), results.end(), std::unexpected(ScreenGrabError::unsupportedFormat));
    return results;
  }
  const xcb_window_t root = screen->root;
  {
    // xcb is thread-safe: each worker waits for its own reply on the shared connection.
    std::vector<std::jthread> workers;
    workers.reserve(areas.size());
    for (std::size_t i = 0; i < areas.size(); ++i) {
      // Clipped to the root window, so a monitor partly outside it still gives what is there.
      PixelArea a = areas[i];
      const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
      const int x1 = std::min(a.x + a.width, int(screen->width_in_pixels));
      const int y1 = std::min(a.y + a.height, int(screen->height_in_pixels));
      if (x1 <= x0 || y1 <= y0) {
        results[i] = std::unexpected(ScreenGrabError::emptyArea);
        continue;
      }
      workers.emplace_back([&results, i, connection, root, area = PixelArea{x0, y0, x1 - x0, y1 - y0}] {
        results[i] = grabOne(connection, root, area);
      });
    }
  }
  return results;
}

std::vector<WindowFrame> stackedWindowFrames(xcb_connection_t* connection, pid_t ownPid,
                                             int minWidth, int minHeight) {
  std::vector<WindowFrame> frames;
  if (!connection || xcb_connection_has_error(connection)) return frames;
  xcb_screen_t* screen = firstScreen(connection);
  if (!screen) return frames;
  const Atoms atoms(connection);
  if (!hasWindowManager(connection, atoms, screen->root)) return frames;
  // Bottom to top; we offer the front window first.
  auto stacking = property32(connection, screen->root, atoms.clientListStacking, XCB_ATOM_WINDOW);
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    const xcb_window_t window = *it;
    auto attributes = own(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (!offeredType(atoms, property32(connection, window, atoms.windowType, XCB_ATOM_ATOM))) continue;
    auto states = property32(connection, window, atoms.wmState, XCB_ATOM_ATOM);
    if (std::find(states.begin(), states.end(), atoms.stateHidden) != states.end()) continue;
    if (ownPid > 0) {
      auto pid = property32(connection, window, atoms.wmPid, XCB_ATOM_CARDINAL);
      if (!pid.empty() && pid_t(pid.front()) == ownPid) continue;
    }
    auto frame = outerFrame(connection, atoms, screen->root, window);
    if (!frame || frame->width < minWidth || frame->height < minHeight) continue;
    frames.push_back({window, *frame});
  }
  return frames;
}

xcb_window_t activeWindow(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return XCB_NONE;
  xcb_screen_t* screen = firstScreen(connection);
  if (!screen) return XCB_NONE;
  auto active = property32(connection, screen->root, atom(connection, "_NET_ACTIVE_WINDOW"),
                           XCB_ATOM_WINDOW);
  return active.empty() ? XCB_NONE : active.front();
}

void activateWindow(xcb_connection_t* connection, xcb_window_t window) {
  if (!connection || window == XCB_NONE || xcb_connection_has_error(connection)) return;
  xcb_screen_t* screen = firstScreen(connection);
  if (!screen) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(connection, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 1;  // from an application
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

pid_t windowPid(xcb_connection_t* connection, xcb_window_t window) {
  if (!connection || window == XCB_NONE) return 0;
  auto pid = property32(connection, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
  return pid.empty() ? 0 : pid_t(pid.front());
}

void setOnAllDesktops(xcb_connection_t* connection, xcb_window_t window) {
  if (!connection || window == XCB_NONE || xcb_connection_has_error(connection)) return;
  const uint32_t all = 0xFFFFFFFF;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_DESKTOP"),
                      XCB_ATOM_CARDINAL, 32, 1, &all);
  xcb_flush(connection);
}

std::expected<void, InputGrabError> grabInput(xcb_connection_t* connection, xcb_window_t window) {
  if (!connection || window == XCB_NONE) return std::unexpected(InputGrabError::keyboardRefused);
  // Another client may hold a grab for a moment (a menu closing, a key still down): try briefly.
  auto attempt = [&](auto&& grab) {
    for (int i = 0; i < 20; ++i) {
      if (grab()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const bool keyboard = attempt([&] {
    auto reply = own(xcb_grab_keyboard_reply(
        connection,
        xcb_grab_keyboard(connection, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                          XCB_GRAB_MODE_ASYNC),
        nullptr));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  });
  if (!keyboard) return std::unexpected(InputGrabError::keyboardRefused);
  const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                        XCB_EVENT_MASK_LEAVE_WINDOW;
  const bool pointer = attempt([&] {
    auto reply = own(xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 1, window, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  });
  if (!pointer) {
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    xcb_flush(connection);
    return std::unexpected(InputGrabError::pointerRefused);
  }
  return {};
}

void releaseInput(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return;
  xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
  xcb_flush(connection);
}

}  // namespace quorvane::x11
