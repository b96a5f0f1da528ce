// Global shortcuts on a real X server: Qt on xcb, presses through XTest from another client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>

#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "Quorvane/hotkeys/hotkey_recorder_button.h"
#include "shared/support_folders.h"
#include "tests/hotkeys/x11/x11_hotkeys_test.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"

namespace quorvane {
namespace {

using testing::pressChord;
using testing::spinEventLoop;
using testing::waitUntil;
using testing::xKey;

// Presses have to come from a client other than the one holding the grabs, so the fixture keeps
// two connections: Qt's own, which is borrowed, and `poster`, which it opens and owns. The
// handlers append to `pressed`, so a manager that outlives the fixture must not keep such a
// handler.
struct GlobalHotkeysX11 : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    connection = x11::Connection::qt();
    ASSERT_TRUE(connection);
    poster = testing::openXConnection();
    ASSERT_TRUE(poster);
  }
  // The grabs sit on Qt's connection, so key events for them arrive through the event loop that
  // the tests spin. The registration file lies in the temporary folder, separate for each fixture.
  std::unique_ptr<GlobalHotkeyManager> makeManager() {
    return std::make_unique<GlobalHotkeyManager>(std::make_unique<x11::XcbKeyGrabs>(*connection),
                                                 dir / "registered_hotkeys.json", 77);
  }

  testing::TempDir dir;
  x11::Connection* connection = nullptr;
  std::unique_ptr<x11::Connection> poster;
  std::vector<HotkeyID> pressed;
};

TEST_F(GlobalHotkeysX11, APressRunsTheHandlerOnceAlsoWhenHeld) {
  auto manager = makeManager();
  manager->registerHotkeys(QuorvanePreferences::defaults(), [this](HotkeyID id) { pressed.push_back(id); });
  // A combination already taken would make the presses below prove nothing, so the test stops
  // here.
  ASSERT_TRUE(manager->registrationFailures().empty());

  // KEY_S is evdev code 31, so xKey gives X keycode 39; left Alt is 56 and becomes 64. Alt+S is
  // the default for freezeCapture.
  pressChord(*poster, {xKey(KEY_LEFTALT)}, xKey(KEY_S));
  ASSERT_TRUE(waitUntil([&] { return !pressed.empty(); }, 3000));
  EXPECT_EQ(pressed, (std::vector{HotkeyID::freezeCapture}));

  // Held past the server's repeat delay.
  pressed.clear();
  // Only presses are posted, so the chord stays down while the loop spins and the server repeats
  // the arrow key. Those repeats must not reach the handler as further presses.
  ASSERT_TRUE(x11::postKeyEvents(*poster, {{xKey(KEY_LEFTCTRL), true}, {xKey(KEY_LEFTALT), true},
                                           {xKey(KEY_LEFT), true}}));
  spinEventLoop(1000);
  // The releases undo the presses in reverse order. Without them the keys would stay down on the
  // server for whatever is tested next.
  ASSERT_TRUE(x11::postKeyEvents(*poster, {{xKey(KEY_LEFT), false}, {xKey(KEY_LEFTALT), false},
                                           {xKey(KEY_LEFTCTRL), false}}));
  // Leaves time for a surplus handler call to arrive before the exact comparison.
  spinEventLoop(100);
  EXPECT_EQ(pressed, (std::vector{HotkeyID::winLeft}));
}

TEST_F(GlobalHotkeysX11, ACombinationAnotherClientHoldsIsReported) {
  testing::LogCapture log;
  auto rival = testing::openXConnection();
  ASSERT_TRUE(rival);
  // Declared after `rival`, so the grabs are destroyed before the connection they use.
  x11::XcbKeyGrabs theirs(*rival);
  // X lets only one client grab a given key and modifier pair. Taking Ctrl+Alt+Left first makes
  // the manager's own attempt at winLeft fail.
  ASSERT_TRUE(theirs.grab({xKey(KEY_LEFT), x11::controlModifier | x11::altModifier}));

  auto manager = makeManager();
  manager->registerHotkeys(QuorvanePreferences::defaults(), {});
  // The set must match exactly: one refused combination neither stops the others from being
  // registered nor stays listed as active.
  EXPECT_EQ(manager->registrationFailures(), (std::set<std::string>{"winLeft"}));
  EXPECT_FALSE(manager->activeHotkeys.bindings.contains("winLeft"));
  EXPECT_TRUE(manager->activeHotkeys.bindings.contains("winRight"));
  EXPECT_TRUE(log.contains("Hotkey winLeft could not be registered"));
}

TEST_F(GlobalHotkeysX11, TheRecorderReceivesACombinationThatIsAShortcut) {
  testing::IsolatedEnvironment home;
  ensureSupportFolders();
  testing::WindowManager openbox;
  ASSERT_TRUE(openbox.running());
  // The recorder is given no manager, so the suspension it causes can only be observed on the
  // shared instance.
  GlobalHotkeyManager& manager = GlobalHotkeyManager::shared();
  manager.registerHotkeys(QuorvanePreferences::defaults(), [this](HotkeyID id) { pressed.push_back(id); });
  ASSERT_TRUE(manager.activeHotkeys.bindings.contains("freezeCapture"));

  std::vector<std::optional<HotkeyBinding>> recorded;
  QWidget window;
  auto* recorder = new HotkeyRecorderButton("Freeze Capture", HotkeyBinding{1, 0x800},
                                            [&](std::optional<HotkeyBinding> b) { recorded.push_back(b); }, &window);
  window.resize(200, 60);
  window.show();
  // Focus is not needed (the recorder grabs the keyboard), only a window on screen.
  ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000));
  // The click must suspend the shortcuts before the chord is sent; otherwise Alt+S would go to the
  // handler and not to the recorder.
  recorder->click();
  ASSERT_TRUE(recorder->isRecording());
  EXPECT_TRUE(manager.isSuspended());

  pressChord(*poster, {xKey(KEY_LEFTALT)}, xKey(KEY_S));
  ASSERT_TRUE(waitUntil([&] { return !recorded.empty(); }, 3000));
  EXPECT_EQ(recorded, (std::vector<std::optional<HotkeyBinding>>{HotkeyBinding{1, 0x800}}));
  EXPECT_FALSE(recorder->isRecording());
  spinEventLoop(100);
  EXPECT_TRUE(pressed.empty()) << "the shortcut fired while recording";

  // Recording over: the shortcut is back.
  EXPECT_FALSE(manager.isSuspended());
  pressChord(*poster, {xKey(KEY_LEFTALT)}, xKey(KEY_S));
  ASSERT_TRUE(waitUntil([&] { return !pressed.empty(); }, 3000));
  EXPECT_EQ(pressed, (std::vector{HotkeyID::freezeCapture}));
  // The shared manager outlives this fixture, and its handler captures `this`. Registering again
  // with both groups switched off and an empty handler drops that capture and the shortcuts.
  manager.registerHotkeys([] {
    auto off = QuorvanePreferences::defaults();
    off.enableCaptureHotkeys = off.enableWindowHotkeys = false;
    return off;
  }(), {});
}

}  // namespace
}  // namespace quorvane
