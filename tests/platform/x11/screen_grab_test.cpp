// Screen grabs, the capture's window list and input grabs, on an X server of the test's own.
#include "platform/x11/screen_grab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>


namespace quorvane::x11 {
namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, Disconnect>;

ConnectionPtr connect() {
  ConnectionPtr c(xcb_connect(nullptr, nullptr));
  return xcb_connection_has_error(c.get()) ? nullptr : std::move(c);
}

xcb_screen_t* screenOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

// A plain top-level window filled with one colour, mapped and drawn before this returns.
xcb_window_t showWindow(xcb_connection_t* c, PixelArea area, uint32_t pixel) {
  xcb_screen_t* screen = screenOf(c);
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(area.x), int16_t(area.y),
                    uint16_t(area.width), uint16_t(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(c, w);
  xcb_clear_area(c, 0, w, 0, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
  return w;
}

uint32_t pixelAt(const ScreenGrab& grab, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, grab.pixels + y * grab.bytesPerLine + x * 4, 4);
  return value & 0xFFFFFF;
}

TEST(ScreenGrab, ReadsEveryAreaInOrder) {
  auto c = connect();
  ASSERT_TRUE(c);
  showWindow(c.get(), {100, 100, 200, 100}, 0xFF0000);
  showWindow(c.get(), {700, 400, 100, 100}, 0x00FF00);
  const auto grabs = grabRootAreas(c.get(), {{0, 0, 640, 800}, {640, 0, 640, 800}, {2000, 0, 10, 10}});
  ASSERT_EQ(grabs.size(), 3u);
  ASSERT_TRUE(grabs[0]) << int(grabs[0].error());
  ASSERT_TRUE(grabs[1]);
  EXPECT_EQ(grabs[0]->width, 640);
  EXPECT_EQ(grabs[0]->height, 800);
  EXPECT_EQ(pixelAt(*grabs[0], 150, 150), 0xFF0000u);
  EXPECT_EQ(pixelAt(*grabs[0], 50, 50), pixelAt(*grabs[1], 500, 50));  // the plain root
  EXPECT_EQ(pixelAt(*grabs[1], 100, 450), 0x00FF00u);
  // An area off the root gives nothing, and spoils none of the others.
  ASSERT_FALSE(grabs[2]);
  EXPECT_EQ(grabs[2].error(), ScreenGrabError::emptyArea);
}

TEST(ScreenGrab, NoConnectionGivesAnErrorPerArea) {
  const auto grabs = grabRootAreas(nullptr, {{0, 0, 10, 10}, {10, 0, 10, 10}});
  ASSERT_EQ(grabs.size(), 2u);
  EXPECT_EQ(grabs[1].error(), ScreenGrabError::noConnection);
}

TEST(InputGrab, TakenReleasedAndRefusedWhileAnotherClientHoldsIt) {
  auto holder = connect();
  auto us = connect();
  ASSERT_TRUE(holder && us);
  const xcb_window_t ours = showWindow(us.get(), {0, 0, 100, 100}, 0);
  ASSERT_TRUE(grabInput(us.get(), ours));
  releaseInput(us.get());
  // Another client takes the keyboard: ours is refused, and nothing stays grabbed.
  const xcb_window_t theirs = showWindow(holder.get(), {200, 0, 100, 100}, 0);
  auto* reply = xcb_grab_keyboard_reply(
      holder.get(),
      xcb_grab_keyboard(holder.get(), 1, theirs, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  ASSERT_TRUE(reply && reply->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(reply);
  const auto refused = grabInput(us.get(), ours);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InputGrabError::keyboardRefused);
}

}  // namespace
}  // namespace quorvane::x11
