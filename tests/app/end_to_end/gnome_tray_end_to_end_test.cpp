// The built application on GNOME Shell (X11), driven as a person would: the tray icon that the
// AppIndicator extension shows in the top bar, and its menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/gnome_shell_desktop.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/x_session.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// A click with the pause between press and release that a hand makes.
void clickAt(testing::ScreenPoint point) {
  testing::programOutput({"xdotool", "mousemove", std::to_string(point.x), std::to_string(point.y)});
  std::this_thread::sleep_for(150ms);
  testing::programOutput({"xdotool", "mousedown", "1"});
  std::this_thread::sleep_for(80ms);
  testing::programOutput({"xdotool", "mouseup", "1"});
}

int changedPixels(const testing::Screenshot& a, const testing::Screenshot& b) {
  int changed = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) changed += a.pixels[i] != b.pixels[i];
  return changed;
}

// A key as a hand types it.
void tap(const std::string& key) {
  testing::programOutput({"xdotool", "keydown", key});
  std::this_thread::sleep_for(50ms);
  testing::programOutput({"xdotool", "keyup", key});
  std::this_thread::sleep_for(150ms);
}

class GnomeTray : public ::testing::Test {
 protected:
  testing::GnomeShellDesktop& desktop = testing::GnomeShellDesktop::shared();
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
};

TEST_F(GnomeTray, TheIconShowsInTheTopBarAndOpensTheMenu) {
  ASSERT_TRUE(desktop.ready()) << desktop.failure();
  testing::QuorvaneProcess app({"--login-item"});
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
  const auto icon = desktop.waitForNewTrayIcon(60s);
  ASSERT_TRUE(icon) << app.output();

  // The menu drops down below the icon.
  const int x = std::clamp(icon->x - 300, 0, 1920 - 600);
  const auto before = testing::grabScreen(x, 40, 600, 300);
  ASSERT_FALSE(before.empty());
  clickAt(*icon);
  bool opened = false;
  for (int i = 0; i < 50 && !opened; ++i) {
    std::this_thread::sleep_for(100ms);
    opened = changedPixels(before, testing::grabScreen(x, 40, 600, 300)) > 5000;
  }
  EXPECT_TRUE(opened);
  testing::programOutput({"xdotool", "key", "Escape"});
  EXPECT_TRUE(app.running());
}

// GNOME Shell's menu holds the focus while it is open (no active window then): the window the
// user was in is the one arranged.
TEST_F(GnomeTray, ArrangeLeftHalfMovesTheWindowTheUserWasIn) {
  ASSERT_TRUE(desktop.ready()) << desktop.failure();
  testing::TestWindow window({"--geometry", "500x350+600+300"});
  ASSERT_NE(window.id(), 0u);
  auto windows = x11::connectWindowSystem();
  ASSERT_TRUE(windows);
  ASSERT_TRUE(testing::waitFor([&] {
    if (windows->activeWindow() == window.id()) return true;
    windows->activate(window.id());
    return false;
  }, 10s));
  const auto before = windows->frame(window.id());
  ASSERT_TRUE(before);

  testing::QuorvaneProcess app({"--login-item"});
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
  const auto icon = desktop.waitForNewTrayIcon(60s);
  ASSERT_TRUE(icon) << app.output();
  clickAt(*icon);
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(windows->activeWindow()) << "the shell's menu holds the focus";
  // Freeze, Extract, Translate Selected, Translate Region, Arrange Windows; its first item is
  // Left Half.
  for (int i = 0; i < 5; ++i) tap("Down");
  tap("Right");
  tap("Return");

  EXPECT_TRUE(app.waitForOutput("Window arrangement (left)", 20s)) << app.output();
  std::optional<x11::Rect> after;
  EXPECT_TRUE(testing::waitFor([&] {
    auto frame = windows->frame(window.id());
    if (frame) after = *frame;
    return frame && *frame != *before;
  }, 10s)) << app.output();
  ASSERT_TRUE(after);
  const auto monitors = windows->monitors();
  ASSERT_FALSE(monitors.empty());
  const x11::Rect area = monitors.front().workArea;
  EXPECT_LT(after->x, area.x + 40) << ::testing::PrintToString(*after);
  EXPECT_NEAR(after->width, area.width / 2, 40) << ::testing::PrintToString(*after);
  EXPECT_NEAR(after->height, area.height, 60) << ::testing::PrintToString(*after);
  EXPECT_EQ(app.count("Window arrangement"), 1u);
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quorvane
