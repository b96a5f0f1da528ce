// The built application on GNOME Shell (X11), driven as a person would: the tray icon that the
// AppIndicator extension shows in the top bar, and its menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/gnome_shell_desktop.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"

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

}  // namespace
}  // namespace quorvane
