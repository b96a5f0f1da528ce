#include "platform/x11/screen_grab.h"

#include <algorithm>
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
