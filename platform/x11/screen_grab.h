#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace quorvane::x11 {

// A rectangle in root-window pixels.
struct PixelArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelArea&, const PixelArea&) = default;
};

enum class ScreenGrabError { noConnection, emptyArea, unsupportedFormat, requestFailed };

// One still image of a root-window area: 32-bit pixels, 0xAARRGGBB in native byte order (the
// alpha byte is undefined), rows `bytesPerLine` apart. `owner` keeps `pixels` alive.
struct ScreenGrab {
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  const std::uint8_t* pixels = nullptr;
  std::shared_ptr<void> owner;
};

// Reads every area of the root window at once, one worker per area, and returns when all are
// done; one result per area, in order. A failed area does not affect the others.
std::vector<std::expected<ScreenGrab, ScreenGrabError>> grabRootAreas(
    xcb_connection_t* connection, const std::vector<PixelArea>& areas);

// Asks the window manager to show `window` on every desktop; set before the window is mapped.
void setOnAllDesktops(xcb_connection_t* connection, xcb_window_t window);

// Keyboard and pointer grabs for a capture, on `window`. Events for the client's own windows keep
// going to them; the X server drops both grabs when the client goes away.
enum class InputGrabError { keyboardRefused, pointerRefused };
std::expected<void, InputGrabError> grabInput(xcb_connection_t* connection, xcb_window_t window);
void releaseInput(xcb_connection_t* connection);

}  // namespace quorvane::x11
