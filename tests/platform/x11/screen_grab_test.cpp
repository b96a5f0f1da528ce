// Screen grabs, the capture's window list and input grabs, on an X server of the test's own.
#include "platform/x11/screen_grab.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/x_display.h"

namespace quorvane::x11 {
namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, Disconnect>;

ConnectionPtr connect() {
  ConnectionPtr c(xcb_connect(nullptr, nullptr));
  // xcb_connect returns an object even when it fails, so the error has to be asked for. A failed
  // connection is still released through the deleter.
  return xcb_connection_has_error(c.get()) ? nullptr : std::move(c);
}

// Takes the first screen. The data belongs to the connection, so it must not be freed or used
// after a disconnect.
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
  // Paints the background colour; a width and height of 0 reach to the window's edges.
  xcb_clear_area(c, 0, w, 0, 0, 0, 0);
  // The server handles a client's requests in order, so this reply proves that the window has been
  // mapped and painted. The focus itself is of no interest, and the reply has to be freed.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
  return w;
}

// Returns a pixel as 0xRRGGBB with the top byte masked off, so colours can be compared whatever
// that byte holds. bytesPerLine counts bytes, hence the x * 4.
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
  // These are the root's points (50, 50) and (1140, 50), both outside the two windows.
  EXPECT_EQ(pixelAt(*grabs[0], 50, 50), pixelAt(*grabs[1], 500, 50));  // the plain root
  // Coordinates count from the area's own corner: (100, 450) in the area starting at x = 640 is
  // (740, 450) on the root, inside the green window.
  EXPECT_EQ(pixelAt(*grabs[1], 100, 450), 0x00FF00u);
  // An area off the root gives nothing, and spoils none of the others.
  ASSERT_FALSE(grabs[2]);
  EXPECT_EQ(grabs[2].error(), ScreenGrabError::emptyArea);
}

// Gives the atom for a name, creating it on the server if it is new, because the second argument
// of the request is 0. A failed request gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

TEST(ScreenGrab, PixelsAreOpaqueThroughSharedMemoryAndTheSocketAlike) {
  auto c = connect();
  ASSERT_TRUE(c);
  showWindow(c.get(), {10, 10, 50, 50}, 0x336699);
  const ScreenReader reader(c.get());
  EXPECT_TRUE(reader.usesSharedMemory());  // Xvfb offers MIT-SHM
  reader.prepare({{0, 0, 100, 100}});
  for (int round = 0; round < 2; ++round) {  // a fresh segment, then one handed back
    auto grab = reader.read({0, 0, 100, 100});
    ASSERT_TRUE(grab);
    // Steps of 7 sample both the window and the bare root around it without visiting all 10,000
    // pixels.
    for (int y = 0; y < 100; y += 7) {
      for (int x = 0; x < 100; x += 7) {
        uint32_t value = 0;
        std::memcpy(&value, grab->pixels + y * grab->bytesPerLine + x * 4, 4);
        ASSERT_EQ(value >> 24, 0xFFu) << x << "," << y;  // the server leaves this byte 0
      }
    }
    EXPECT_EQ(pixelAt(*grab, 20, 20), 0x336699u);
  }
  // Over the socket, as on a display without shared memory.
  const auto over = grabRootAreas(c.get(), {{0, 0, 100, 100}});
  ASSERT_TRUE(over[0]);
  // Read without pixelAt, which would mask off the very byte in question: 0x336699 has to arrive
  // as 0xFF336699.
  uint32_t value = 0;
  std::memcpy(&value, over[0]->pixels + 20 * over[0]->bytesPerLine + 20 * 4, 4);
  EXPECT_EQ(value, 0xFF336699u);
}

// Pages of our screen segments held in memory, by any process that maps them (the server too).
std::size_t residentScreenPages() {
  std::ifstream maps("/proc/self/maps");
  std::size_t pages = 0;
  const std::size_t pageSize = std::size_t(::sysconf(_SC_PAGESIZE));
  for (std::string line; std::getline(maps, line);) {
    if (line.find("memfd:quorvane-screen") == std::string::npos) continue;
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    // A line starts with its address range, such as "7f12a000-7f12c000" in hex. With pages of 4096
    // bytes that one is 0x2000 / 0x1000 = 2 pages long.
    std::istringstream(line) >> std::hex >> from >> dash >> to;
    // mincore fills in one byte per page.
    std::vector<unsigned char> resident((to - from) / pageSize);
    if (::mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) continue;
    // Only the lowest bit says whether the page is in memory; the other bits have no defined
    // meaning.
    for (unsigned char r : resident) pages += r & 1;
  }
  return pages;
}

TEST(ScreenGrab, SegmentsHoldPagesOnlyWhileASnapshotUsesThem) {
  auto c = connect();
  ASSERT_TRUE(c);
  showWindow(c.get(), {0, 0, 300, 200}, 0x808080);
  const ScreenReader reader(c.get());
  reader.prepare({{0, 0, 640, 480}});
  // Preparing may reserve segments, but no page of them is in memory until a picture is read.
  EXPECT_EQ(residentScreenPages(), 0u);
  for (int round = 0; round < 2; ++round) {
    {
      // The snapshot lives in this inner block, so its pages have to be given back before the
      // count after it.
      auto grab = reader.read({0, 0, 640, 480});
      ASSERT_TRUE(grab);
      // 640 x 480 pixels of 4 bytes are 1,228,800 bytes, which is 300 pages of 4096 bytes.
      EXPECT_GE(residentScreenPages(), 640u * 480 * 4 / std::size_t(::sysconf(_SC_PAGESIZE)));
      EXPECT_EQ(pixelAt(*grab, 100, 100), 0x808080u);
    }
    EXPECT_EQ(residentScreenPages(), 0u) << "round " << round;
  }
}

TEST(ScreenGrab, OtherPixelFormatsBecomeOpaqueEightBitColours) {
  struct Case {
    const char* depth;
    uint32_t pixel;
    uint32_t expected;
  };
  // Each channel is scaled to eight bits. At depth 16, 0x8410 holds red and blue of 16 out of 31,
  // which become 0x84, and green of 32 out of 63, which becomes 0x82. At depth 30, 0x20080200
  // holds 512 out of 1023 three times, which becomes 0x80.
  const Case cases[] = {
      {"16", 0xF800, 0xFFFF0000}, {"16", 0x07E0, 0xFF00FF00}, {"16", 0x001F, 0xFF0000FF},
      {"16", 0xFFFF, 0xFFFFFFFF}, {"16", 0x8410, 0xFF848284},
      {"30", 0x3FF00000, 0xFFFF0000}, {"30", 0x000FFC00, 0xFF00FF00}, {"30", 0x000003FF, 0xFF0000FF},
      {"30", 0x20080200, 0xFF808080},
  };
  for (const Case& c : cases) {
    // connect takes its display from the environment, so the new server has to be running first.
    // The connection is declared after it and therefore closes before the server goes away.
    testing::XvfbDisplay display(std::string("320x200x") + c.depth);
    ASSERT_TRUE(display.running()) << c.depth;
    auto connection = connect();
    ASSERT_TRUE(connection);
    showWindow(connection.get(), {0, 0, 40, 40}, c.pixel);
    const ScreenReader reader(connection.get());
    auto grab = reader.read({0, 0, 64, 64});
    ASSERT_TRUE(grab) << c.depth << " bits: " << int(grab.error());
    uint32_t value = 0;
    std::memcpy(&value, grab->pixels + 10 * grab->bytesPerLine + 10 * 4, 4);
    EXPECT_EQ(value, c.expected) << "depth " << c.depth << ", pixel " << std::hex << c.pixel;
  }
}

TEST(ScreenState, MenusOnScreenAreTheTypedPopupsThatAreMapped) {
  auto c = connect();
  ASSERT_TRUE(c);
  EXPECT_FALSE(menuOnScreen(c.get()));
  xcb_screen_t* screen = screenOf(c.get());
  // Override-redirect like a toolkit's menu, typed as `type` (or not at all).
  const auto popup = [&](const char* typeName) {
    const xcb_window_t w = xcb_generate_id(c.get());
    // The values follow the order of the mask's bits: the background pixel, then
    // override-redirect.
    const uint32_t values[] = {0xFFFFFF, 1};
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, w, screen->root, 50, 50, 120, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // The type is set before the window is mapped, so the popup is never on screen without it.
    if (typeName) {
      const xcb_atom_t type = internAtom(c.get(), typeName);
      xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, w, internAtom(c.get(), "_NET_WM_WINDOW_TYPE"),
                          XCB_ATOM_ATOM, 32, 1, &type);
    }
    xcb_map_window(c.get(), w);
    // Waits until the server has mapped the popup, so the caller can check at once.
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    return w;
  };
  const xcb_window_t plain = popup(nullptr);
  EXPECT_FALSE(menuOnScreen(c.get()));  // an untyped popup (xterm's) is not waited for
  // A popup typed as a normal window counts as well. The untyped one stays mapped throughout, so
  // the false results below also show that it is still ignored.
  for (const char* type : {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_NORMAL"}) {
    const xcb_window_t menu = popup(type);
    EXPECT_TRUE(menuOnScreen(c.get())) << type;
    // Each menu is taken down before the next, or an earlier one could account for the next true
    // result.
    xcb_unmap_window(c.get(), menu);
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    EXPECT_FALSE(menuOnScreen(c.get())) << type;
  }
  xcb_destroy_window(c.get(), plain);
}

TEST(ScreenState, ACompositingManagerIsTheOwnerOfItsSelection) {
  auto c = connect();
  // A second client plays the manager, so the owner is found from another connection than the one
  // that made it.
  auto manager = connect();
  ASSERT_TRUE(c && manager);
  EXPECT_FALSE(compositingManagerRuns(c.get()));
  // A selection is owned by a window, and the smallest one will do.
  const xcb_window_t owner = showWindow(manager.get(), {0, 0, 1, 1}, 0);
  xcb_set_selection_owner(manager.get(), owner, internAtom(manager.get(), "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
  // Requests of two connections have no order between them, so the ownership has to be settled
  // before the other client asks.
  std::free(xcb_get_input_focus_reply(manager.get(), xcb_get_input_focus(manager.get()), nullptr));
  EXPECT_TRUE(compositingManagerRuns(c.get()));
}

TEST(ScreenState, AnUnmappedWindowCarriesTheSkipStatesItself) {
  auto c = connect();
  ASSERT_TRUE(c);
  xcb_screen_t* screen = screenOf(c.get());
  const xcb_window_t w = xcb_generate_id(c.get());
  // The window is never mapped in this test, so its state property is written directly and can be
  // read back below.
  xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  const xcb_atom_t above = internAtom(c.get(), "_NET_WM_STATE_ABOVE");
  const xcb_atom_t state = internAtom(c.get(), "_NET_WM_STATE");
  xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, 1, &above);
  setSkipTaskbarAndPager(c.get(), w, false);
  auto* reply = xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, w, state, XCB_ATOM_ATOM, 0, 16), nullptr);
  ASSERT_TRUE(reply);
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  // The length is in bytes and an atom takes four. The atoms lie inside the reply, so they are
  // copied before it is freed.
  const std::vector<xcb_atom_t> states(atoms, atoms + xcb_get_property_value_length(reply) / 4);
  std::free(reply);
  // Added to what was there.
  EXPECT_EQ(states, (std::vector<xcb_atom_t>{above, internAtom(c.get(), "_NET_WM_STATE_SKIP_TASKBAR"),
                                             internAtom(c.get(), "_NET_WM_STATE_SKIP_PAGER")}));
}

TEST(ScreenGrab, NoConnectionGivesAnErrorPerArea) {
  const auto grabs = grabRootAreas(nullptr, {{0, 0, 10, 10}, {10, 0, 10, 10}});
  // Each area still gets its own result, so the results can be matched to the areas by position.
  ASSERT_EQ(grabs.size(), 2u);
  EXPECT_EQ(grabs[1].error(), ScreenGrabError::noConnection);
}

TEST(InputGrab, TakenReleasedAndRefusedWhileAnotherClientHoldsIt) {
  auto holder = connect();
  auto us = connect();
  ASSERT_TRUE(holder && us);
  // X grants a grab only on a viewable window, and showWindow returns once the window is mapped.
  const xcb_window_t ours = showWindow(us.get(), {0, 0, 100, 100}, 0);
  ASSERT_TRUE(grabInput(us.get(), ours));
  releaseInput(us.get());
  // The release reaches the server before the other client asks: their requests race otherwise.
  std::free(xcb_get_input_focus_reply(us.get(), xcb_get_input_focus(us.get()), nullptr));
  // Another client takes the keyboard: ours is refused, and nothing stays grabbed.
  const xcb_window_t theirs = showWindow(holder.get(), {200, 0, 100, 100}, 0);
  auto* reply = xcb_grab_keyboard_reply(
      holder.get(),
      xcb_grab_keyboard(holder.get(), 1, theirs, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  ASSERT_TRUE(reply && reply->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(reply);
  // The other client holds just the keyboard and the pointer is free, so the error has to name the
  // keyboard.
  const auto refused = grabInput(us.get(), ours);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InputGrabError::keyboardRefused);
}

}  // namespace
}  // namespace quorvane::x11
