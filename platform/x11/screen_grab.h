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

// One still image of a root-window area: opaque 32-bit pixels, 0xFFRRGGBB in native byte order,
// whatever the display's own pixel format; rows `bytesPerLine` apart. `owner` keeps `pixels`
// alive.
struct ScreenGrab {
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  const std::uint8_t* pixels = nullptr;
  std::shared_ptr<void> owner;
};

// Reads areas of the root window, through shared memory (MIT-SHM) where the server offers it.
// Made on one thread; `read` may then run on several threads at once.
class ScreenReader {
 public:
  explicit ScreenReader(xcb_connection_t* connection);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  std::expected<ScreenGrab, ScreenGrabError> read(PixelArea area) const;
  // Whether reads go through shared memory (for tests and benchmarks).
  bool usesSharedMemory() const;
  // Makes and attaches the shared memory for reads of these areas ahead of the first, so none
  // waits for it. It is kept for later reads (a few displays' worth), and holds no pages while
  // no snapshot uses it.
  void prepare(const std::vector<PixelArea>& areas) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads every area of the root window at once, one worker per area, and returns when all are
// done; one result per area, in order. A failed area does not affect the others.
std::vector<std::expected<ScreenGrab, ScreenGrabError>> grabRootAreas(
    xcb_connection_t* connection, const std::vector<PixelArea>& areas);

// Asks the window manager to show `window` on every desktop; set before the window is mapped.
void setOnAllDesktops(xcb_connection_t* connection, xcb_window_t window);
// Keeps `window` out of the taskbar and the pager (and window switchers that follow them): on
// the window itself before it is `mapped`, then asked of the window manager.
void setSkipTaskbarAndPager(xcb_connection_t* connection, xcb_window_t window, bool mapped);

// Whether a menu (a popup, dropdown or combo-box menu of any client, or a popup that bypasses
// the window manager as a normal window, as Qt's do) is on screen now. Untyped popups (xterm's)
// are not told apart from other unmanaged windows and do not count.
bool menuOnScreen(xcb_connection_t* connection);
// Whether a compositing manager runs, which may fade windows out after they unmap.
bool compositingManagerRuns(xcb_connection_t* connection);

// Keyboard and pointer grabs for a capture, on `window`, tried once. Events for the client's own
// windows keep going to them; the X server drops both grabs when the client goes away. A refusal
// leaves nothing grabbed.
enum class InputGrabError { keyboardRefused, pointerRefused };
std::expected<void, InputGrabError> grabInput(xcb_connection_t* connection, xcb_window_t window);
void releaseInput(xcb_connection_t* connection);

}  // namespace quorvane::x11
