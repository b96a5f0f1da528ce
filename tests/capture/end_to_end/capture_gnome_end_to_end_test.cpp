// The freeze capture of the built application on GNOME Shell (X11), driven as a person would:
// from the tray menu, with the Activities overview open, and a pinned image on the composited
// screen.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/gnome_shell_desktop.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_text.h"
#include "tests/support/x_session.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::programOutput;

void keepScreen(const std::string& name) {
  if (const char* folder = std::getenv("QUORVANE_TEST_SCREENSHOTS")) {
    testing::saveScreenshot(testing::grabScreen(0, 0, 1920, 1080), std::string(folder) + "/" + name + ".png");
  }
}

using testing::alike;

// The capture copied to the clipboard, as the PNG there.
QImage clipboardImage() {
  for (int i = 0; i < 100; ++i) {
    if (programOutput({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).find("image/png") != std::string::npos) {
      const std::string png = programOutput({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
      QImage image;
      image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
      return image;
    }
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

testing::Screenshot areaOf(const QImage& image, int x, int y, int width, int height) {
  testing::Screenshot shot{x, y, width, height, {}};
  for (int py = y; py < y + height; ++py) {
    for (int px = x; px < x + width; ++px) shot.pixels.push_back(image.pixel(px, py) & 0xFFFFFF);
  }
  return shot;
}

class GnomeCapture : public ::testing::Test {
 protected:
  testing::GnomeShellDesktop& desktop = testing::GnomeShellDesktop::shared();
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  std::unique_ptr<testing::QuorvaneProcess> app;

  void SetUp() override {
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    app = std::make_unique<testing::QuorvaneProcess>(std::vector<std::string>{"--login-item"});
    ASSERT_TRUE(app->waitForOutput("Quorvane is running", 60s)) << app->output();
  }
  void TearDown() override {
    testing::pressKeys("Escape");
    app.reset();
  }
  void requestCapture() {
    const std::string token = testing::readFile(env.sharedFolder() / ".ipc_token");
    const auto run = testing::runQuorvane({"quorvane://capture?token=" + token + "&mode=freeze"}, 60s);
    ASSERT_EQ(run.status, 0) << run.output;
  }
  bool holdsKeyboard(std::size_t times, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (app->count("The capture holds the keyboard and pointer") >= times) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST_F(GnomeCapture, ACaptureFromTheTrayMenuHasNoMenuInItsImage) {
  const auto icon = desktop.waitForNewTrayIcon(60s);
  ASSERT_TRUE(icon) << app->output();
  const auto desk = testing::grabScreen(0, 0, 1920, 1080);
  // Where the menu drops down, below the top bar, and the same area while it was closed.
  const int x = std::clamp(icon->x - 300, 0, 1920 - 600), y = 40;
  testing::Screenshot menuClosed{x, y, 600, 300, {}};
  for (int py = y; py < y + 300; ++py) {
    for (int px = x; px < x + 600; ++px) menuClosed.pixels.push_back(desk.at(px, py));
  }
  // A click on an icon that only just appeared may go unanswered: a person clicks again.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    testing::clickAt(*icon);
    for (int i = 0; i < 80 && !opened; ++i) {
      std::this_thread::sleep_for(100ms);
      opened = alike(testing::grabScreen(x, y, 600, 300), menuClosed) < 0.9;
    }
  }
  ASSERT_TRUE(opened) << "the tray menu did not open";
  std::this_thread::sleep_for(500ms);
  keepScreen("25.4-gnome-tray-menu-open");
  // Its first item, Freeze Capture & Annotate.
  testing::pressKeys("Down");
  testing::pressKeys("Return");
  ASSERT_TRUE(holdsKeyboard(1, 5s)) << app->output();
  std::this_thread::sleep_for(500ms);  // the compositor's next frames
  keepScreen("25.4-gnome-tray-capture-frozen-without-its-menu");
  testing::pressKeys("ctrl+a");
  testing::pressKeys("ctrl+c");
  const QImage frozen = clipboardImage();
  ASSERT_EQ(frozen.size(), QSize(1920, 1080)) << app->output();
  // The frozen picture is the desktop as it was before the menu opened, not with it fading.
  EXPECT_GT(alike(areaOf(frozen, x, y, 600, 300), menuClosed), 0.97);
}

TEST_F(GnomeCapture, APinnedImageShowsTheCapturedPixelsOnTheCompositedScreen) {
  testing::TestWindow window({"--geometry", "500x350+500+300"});
  ASSERT_NE(window.id(), 0u);
  std::this_thread::sleep_for(500ms);
  // Half the window, half the desktop.
  const int x = 400, y = 350, w = 300, h = 200;
  const auto before = testing::grabScreen(x, y, w, h);
  requestCapture();
  ASSERT_TRUE(holdsKeyboard(1, 10s)) << app->output();
  programOutput({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
  programOutput({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2)});
  programOutput({"xdotool", "mousemove", std::to_string(x + w), std::to_string(y + h), "mouseup", "1"});
  std::this_thread::sleep_for(300ms);
  testing::pressKeys("p");
  std::this_thread::sleep_for(800ms);
  if (std::getenv("QUORVANE_TEST_SCREENSHOTS")) {
    // The window switcher as a person opens it: the test window, and no pinned image.
    programOutput({"xdotool", "keydown", "alt", "key", "Tab"});
    std::this_thread::sleep_for(700ms);
    keepScreen("25.10-gnome-alt-tab-lists-no-pinned-image");
    programOutput({"xdotool", "keyup", "alt"});
    std::this_thread::sleep_for(500ms);
  }
  // What lay below goes: the pinned image alone shows those pixels now.
  window.close();
  std::this_thread::sleep_for(1500ms);
  const auto inside = [&] {
    testing::Screenshot s{x + 4, y + 4, w - 8, h - 8, {}};
    for (int py = y + 4; py < y + h - 4; ++py) {
      for (int px = x + 4; px < x + w - 4; ++px) s.pixels.push_back(before.at(px, py));
    }
    return s;
  }();
  // Looked at again for a while: on a busy machine the pin can come late.
  double likeness = 0;
  for (int i = 0; i < 50; ++i) {
    likeness = alike(testing::grabScreen(x + 4, y + 4, w - 8, h - 8), inside);
    if (likeness > 0.97) break;
    std::this_thread::sleep_for(200ms);
  }
  keepScreen("25.7-25.10-gnome-pinned-image-on-the-composited-screen");
  EXPECT_GT(likeness, 0.97) << app->output();
  // A floating panel: out of the taskbar and Alt+Tab.
  const std::string states = programOutput({"sh", "-c", "for w in $(xdotool search --name '^Quorvane$'); do "
                                                         "xprop -id $w _NET_WM_STATE; done"});
  EXPECT_NE(states.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << states;
  EXPECT_NE(states.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << states;
}

TEST_F(GnomeCapture, ACaptureAskedForInTheOverviewStartsOnceTheOverviewLetsGoOfTheKeyboard) {
  ASSERT_TRUE(desktop.setOverviewActive(true));
  requestCapture();
  // The shell holds the keyboard while the overview is open.
  EXPECT_FALSE(holdsKeyboard(1, 1s)) << app->output();
  keepScreen("25.5-gnome-capture-asked-in-the-overview");
  testing::pressKeys("Escape");  // to the shell, which closes the overview
  ASSERT_TRUE(holdsKeyboard(1, 3s)) << app->output();
  keepScreen("25.5-gnome-capture-takes-the-keyboard-once-the-overview-closed");
  testing::pressKeys("Escape");
  EXPECT_TRUE(app->waitForOutput("Screen capture (freeze) starting", 1s));
  EXPECT_EQ(desktop.overviewActive(), std::optional<bool>(false));
}

}  // namespace
}  // namespace quorvane
