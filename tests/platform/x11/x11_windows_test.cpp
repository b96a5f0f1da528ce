/*
 * Checks the window system from connectWindowSystem against real client windows on two 1280x800
 * monitors side by side. The fixture needs its desktop up before it connects, and TestWindow
 * starts clients whose arguments set class, title and geometry. The window manager acts in its own
 * time, so tests poll with waitFor where a change may come late. The last two tests run with a
 * bare server and with none.
 */
#include "platform/x11/x11_windows.h"

#include <gtest/gtest.h>

#include "tests/support/x_display.h"
#include "tests/support/x_session.h"

namespace quorvane::x11 {

namespace {

using namespace std::chrono_literals;
using testing::TestWindow;
using testing::waitFor;

class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ready());
    windows = connectWindowSystem();
    ASSERT_TRUE(windows);
  }

  // Returns a pointer into the caller's list, valid as long as that list is, or null when the id
  // is not in it.
  const WindowInfo* find(const std::vector<WindowInfo>& list, WindowID id) {
    for (const auto& w : list) {
      if (w.id == id) return &w;
    }
    return nullptr;
  }

  // Declared before windows, so the connection is closed before the desktop it talks to goes away.
  testing::TwoMonitorDesktop desktop;
  std::unique_ptr<WindowSystem> windows;
};

TEST_F(X11Windows, MonitorsAndTheWindowManager) {
  EXPECT_TRUE(windows->hasEWMHWindowManager());
  const auto monitors = windows->monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[0].geometry, (Rect{0, 0, 1280, 800}));
  EXPECT_EQ(monitors[1].geometry, (Rect{1280, 0, 1280, 800}));
  EXPECT_EQ(monitors[1].workArea, monitors[1].geometry);
}

TEST_F(X11Windows, APanelsStrutTakesItsMonitorsTopOnly) {
  TestWindow panel({"--dock", "30", "--geometry", "1280x30+0+0"});
  ASSERT_NE(panel.id(), 0u);
  const auto monitors = windows->monitors();
  ASSERT_EQ(monitors.size(), 2u);
  // The 30-pixel dock moves the top down and shortens the height, 800 - 30 = 770. The second
  // monitor has no panel and keeps its full area.
  EXPECT_EQ(monitors[0].workArea, (Rect{0, 30, 1280, 770}));
  EXPECT_EQ(monitors[1].workArea, (Rect{1280, 0, 1280, 800}));
}

TEST_F(X11Windows, WindowsTopFirstWithTheirOuterFrames) {
  TestWindow back({"--class", "back,Back", "--title", "Back", "--geometry", "400x300+100+100"});
  TestWindow front({"--class", "files,org.gnome.Nautilus", "--geometry", "300x200+600+100"});
  // The window manager raises and activates the new window in its own time.
  ASSERT_TRUE(waitFor([&] {
    const auto now = windows->windows();
    return windows->activeWindow() == front.id() && !now.empty() && now[0].id == front.id();
  }));
  const auto list = windows->windows();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0].id, front.id());
  const WindowInfo* b = find(list, back.id());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->instanceName, "back");
  EXPECT_EQ(b->className, "Back");
  EXPECT_EQ(b->title, "Back");
  EXPECT_EQ(b->pid, static_cast<std::uint32_t>(back.pid()));
  EXPECT_EQ(b->type, WindowType::normal);
  // Openbox decorates: the outer frame is larger than the client.
  EXPECT_GT(b->frame.width, 400);
  EXPECT_GT(b->frame.height, 300);
  EXPECT_EQ(find(list, front.id())->className, "org.gnome.Nautilus");
  EXPECT_EQ(windows->activeWindow(), front.id());
}

TEST_F(X11Windows, SetFramePlacesTheOuterFrame) {
  TestWindow window({"--geometry", "400x300+100+100"});
  // The second monitor starts at x 1280, so this leaves 4 pixels at its left and top, and 4 + 792
  // + 4 fills its height of 800.
  const Rect target{1284, 4, 634, 792};
  EXPECT_EQ(windows->setFrame(window.id(), target, 2s), target);
  // Reads the frame back separately, so the result of setFrame is not taken at its word.
  EXPECT_EQ(windows->frame(window.id()), target);
}

TEST_F(X11Windows, AShadowedWindowIsPlacedByWhatIsVisible) {
  // The shadow is part of the client's geometry but not of its visible frame: 440 - 20 - 20 = 400
  // wide and 340 - 10 - 30 = 300 high.
  TestWindow csd({"--shadow", "20,20,10,30", "--geometry", "440x340+100+100"});
  auto frame = windows->frame(csd.id());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 400);
  EXPECT_EQ(frame->height, 300);
  const Rect target{4, 4, 634, 792};
  EXPECT_EQ(windows->setFrame(csd.id(), target, 2s), target);
}

TEST_F(X11Windows, AMaximizedWindowIsRestoredAndPlaced) {
  TestWindow window({"--maximized"});
  // Without this wait, setFrame could run before the window is maximized, and the restore would go
  // untested.
  ASSERT_TRUE(waitFor([&] { return windows->window(window.id())->maximized; }));
  const Rect target{4, 4, 634, 792};
  EXPECT_EQ(windows->setFrame(window.id(), target, 2s), target);
  EXPECT_FALSE(windows->window(window.id())->maximized);
}

TEST_F(X11Windows, AVanishedWindowIsAnErrorValue) {
  TestWindow window;
  const WindowID id = window.id();
  window.close();
  // The window may outlast close for a moment, so the error checks wait until the server has
  // dropped it.
  ASSERT_TRUE(waitFor([&] { return !windows->frame(id).has_value(); }));
  EXPECT_EQ(windows->frame(id).error(), X11Error::windowGone);
  EXPECT_EQ(windows->setFrame(id, {0, 0, 300, 300}, 200ms).error(), X11Error::windowGone);
  EXPECT_EQ(windows->activate(id).error(), X11Error::windowGone);
  EXPECT_TRUE(windows->hasEWMHWindowManager());
}

TEST_F(X11Windows, ActivateRaisesAndFocuses) {
  TestWindow first;
  TestWindow second;
  // The second window must be active first. Otherwise its own late activation could take the focus
  // back after first is activated.
  ASSERT_TRUE(waitFor([&] { return windows->activeWindow() == second.id(); }));
  ASSERT_TRUE(windows->activate(first.id()));
  // A successful activate does not mean the manager has acted yet, so focus and stacking are both
  // polled.
  EXPECT_TRUE(waitFor([&] { return windows->activeWindow() == first.id(); }));
  EXPECT_TRUE(waitFor([&] { return windows->windows().front().id == first.id(); }));
}

TEST(X11WindowsWithoutManager, NoWindowManagerIsSeen) {
  testing::XvfbDisplay display;
  ASSERT_TRUE(display.running());
  auto windows = connectWindowSystem();
  ASSERT_TRUE(windows);
  EXPECT_FALSE(windows->hasEWMHWindowManager());
  // Without a manager, the window list is empty and the active window has no value, while the
  // monitors can still be read.
  EXPECT_TRUE(windows->windows().empty());
  EXPECT_FALSE(windows->activeWindow());
  EXPECT_EQ(windows->monitors().size(), 1u);
}

TEST(X11WindowsWithoutServer, ConnectingFails) {
  EXPECT_FALSE(connectWindowSystem(":999"));
}

}  // namespace
}  // namespace quorvane::x11
