// The built application's global shortcuts on an X server with a window manager, pressed the
// way a keyboard would (XTest from another client).
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <filesystem>
#include <thread>

#include "platform/x11/x11_keys.h"
#include "shared/active_hotkeys.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

constexpr xcb_keycode_t xKey(unsigned evdev) { return static_cast<xcb_keycode_t>(evdev + 8); }

// An X server of the test's own under openbox, with a session bus of its own.
struct HotkeyEndToEnd : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(openbox.running());
    ASSERT_TRUE(bus.running());
  }
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  testing::ScopedEnv session{"XDG_SESSION_TYPE", "x11"};
  testing::XvfbDisplay display;
  testing::WindowManager openbox;
  testing::SessionBus bus;
};

TEST_F(HotkeyEndToEnd, AltSReachesTheCaptureAndTheRegisteredSetIsPublished) {

  testing::QuorvaneProcess app({"--login-item"});
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
  const auto file = env.sharedFolder() / "registered_hotkeys.json";
  std::optional<ActiveHotkeys> published;
  ASSERT_TRUE(waitUntil([&] {
    if (!std::filesystem::exists(file)) return false;
    auto decoded = decodeActiveHotkeys(testing::readFile(file));
    if (decoded) published = *decoded;
    return decoded && decoded->processID == app.pid();
  }, 30000)) << app.output();
  // The defaults that openbox does not keep for itself.
  EXPECT_EQ(published->bindings.at("freezeCapture"), (HotkeyBinding{1, 0x800}));
  EXPECT_TRUE(published->bindings.contains("tileHorizontal"));

  auto keyboard = x11::Connection::open();
  ASSERT_TRUE(keyboard);
  ASSERT_TRUE(x11::postKeyEvents(**keyboard, {{xKey(KEY_LEFTALT), true}, {xKey(KEY_S), true},
                                              {xKey(KEY_S), false}, {xKey(KEY_LEFTALT), false}}));
  EXPECT_TRUE(app.waitForOutput("Hotkey freezeCapture pressed", 30s)) << app.output();
  EXPECT_TRUE(app.waitForOutput("capture (freeze)", 30s)) << app.output();
  EXPECT_TRUE(app.running());
}

bool captureOverlayShown() {
  // The overlay bypasses the window manager: a direct child of the root covering the screen.
  const std::string children = testing::programOutput({"xwininfo", "-root", "-children"});
  return children.find("\"Quorvane\"") != std::string::npos && children.find(" 1280x800+0+0 ") != std::string::npos;
}

// Alt+S held the way a hand holds it while the capture comes up and takes the keyboard, then let
// go: the release goes to the capture, and the next press must open the capture all the same.
TEST_F(HotkeyEndToEnd, EveryHumanPacedPressOfAltSOpensTheCapture) {
  // A hand lets go long before the key would repeat; the slower start of a test build must not
  // turn the hold into repeats.
  testing::programOutput({"xset", "r", "off"});

  testing::QuorvaneProcess app({"--login-item"});
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
  ASSERT_TRUE(waitUntil([&] {
    return std::filesystem::exists(env.sharedFolder() / "registered_hotkeys.json");
  }, 30000)) << app.output();

  auto keyboard = x11::Connection::open();
  ASSERT_TRUE(keyboard);
  auto post = [&](std::vector<x11::KeyEvent> events) { ASSERT_TRUE(x11::postKeyEvents(**keyboard, events)); };
  for (std::size_t press = 1; press <= 4; ++press) {
    post({{xKey(KEY_LEFTALT), true}});
    std::this_thread::sleep_for(40ms);
    post({{xKey(KEY_S), true}});
    ASSERT_TRUE(waitUntil([&] { return app.count("Screen capture (freeze) starting") == press; }, 30000))
        << "press " << press << "\n" << app.output();
    ASSERT_TRUE(waitUntil(captureOverlayShown, 30000)) << app.output();
    std::this_thread::sleep_for(150ms);
    post({{xKey(KEY_S), false}});
    std::this_thread::sleep_for(40ms);
    post({{xKey(KEY_LEFTALT), false}});
    std::this_thread::sleep_for(300ms);
    post({{xKey(KEY_ESC), true}});
    std::this_thread::sleep_for(60ms);
    post({{xKey(KEY_ESC), false}});
    ASSERT_TRUE(waitUntil([] { return !captureOverlayShown(); }, 30000)) << app.output();
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(app.count("Hotkey freezeCapture pressed"), 4u) << app.output();
}

}  // namespace
}  // namespace quorvane
