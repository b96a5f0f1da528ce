// The built application's shortcuts on GNOME Shell (X11): GNOME takes its own keybindings ahead
// of every key grab, so a combination bound in its settings is not ours to register.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <chrono>
#include <filesystem>

#include "platform/x11/x11_keys.h"
#include "shared/active_hotkeys.h"
#include "tests/support/gnome_shell_desktop.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr xcb_keycode_t xKey(unsigned evdev) { return static_cast<xcb_keycode_t>(evdev + 8); }

TEST(GnomeHotkeys, TheDesktopsKeybindingsAreNotRegisteredAndTheirChangesAreFollowed) {
  auto& desktop = testing::GnomeShellDesktop::shared();
  ASSERT_TRUE(desktop.ready()) << desktop.failure();
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};

  testing::QuorvaneProcess app({"--login-item"});
  const auto file = env.sharedFolder() / "registered_hotkeys.json";
  auto published = [&]() -> std::optional<ActiveHotkeys> {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    auto decoded = decodeActiveHotkeys(testing::readFile(file));
    if (!decoded || decoded->processID != app.pid()) return std::nullopt;
    return *decoded;
  };
  ASSERT_TRUE(testing::waitFor([&] { return published().has_value(); }, 60s)) << app.output();
  // GNOME switches workspaces with Ctrl+Alt+arrows; Ctrl+Alt+Return and Alt+S are free.
  auto bindings = published()->bindings;
  for (const char* held : {"winLeft", "winRight", "winTop", "winBottom"}) EXPECT_FALSE(bindings.contains(held)) << held;
  EXPECT_TRUE(bindings.contains("winMaximize"));
  EXPECT_TRUE(bindings.contains("freezeCapture"));
  EXPECT_TRUE(app.waitForOutput("Hotkey winLeft could not be registered (held by the desktop)", 5s)) << app.output();

  {
    // The user gives Ctrl+Alt+Left up in GNOME's keyboard settings: it becomes ours, and a
    // press reaches the application.
    testing::ScopedDesktopSetting freed(desktop, "org.gnome.desktop.wm.keybindings", "switch-to-workspace-left",
                                        "['<Super>Page_Up']");
    ASSERT_TRUE(freed.applied());
    EXPECT_TRUE(testing::waitFor([&] {
      auto now = published();
      return now && now->bindings.contains("winLeft");
    }, 20s)) << app.output();
    auto keyboard = x11::Connection::open();
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(x11::postKeyEvents(**keyboard, {{xKey(KEY_LEFTCTRL), true}, {xKey(KEY_LEFTALT), true},
                                                {xKey(KEY_LEFT), true}, {xKey(KEY_LEFT), false},
                                                {xKey(KEY_LEFTALT), false}, {xKey(KEY_LEFTCTRL), false}}));
    EXPECT_TRUE(app.waitForOutput("Hotkey winLeft pressed", 20s)) << app.output();
  }
  // Bound again by GNOME: no longer registered.
  EXPECT_TRUE(testing::waitFor([&] {
    auto now = published();
    return now && !now->bindings.contains("winLeft");
  }, 20s)) << app.output();
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quorvane
