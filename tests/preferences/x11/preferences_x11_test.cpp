// The preferences window on a real X server with a window manager: what the application shows
// with no request, a shortcut recorded from the keyboard, a language switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTabWidget>

#include <linux/input-event-codes.h>
#include <signal.h>

#include <thread>

#include "Quorvane/app/preferences_window.h"
#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "Quorvane/hotkeys/hotkey_recorder_button.h"
#include "Quorvane/preferences/preferences_home_view.h"
#include "platform/x11/x11_keys.h"
#include "shared/active_hotkeys.h"
#include "shared/preferences_store.h"
#include "tests/app/delegate_harness.h"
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;

// X keycodes sit 8 above the kernel's evdev codes: KEY_K is 37, so the X server must be sent 45.
constexpr xcb_keycode_t xKey(unsigned evdev) { return static_cast<xcb_keycode_t>(evdev + 8); }

TEST(PreferencesProcess, QuorvaneWithNoRequestShowsTheWindowAt680By560) {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  // Each helper needs the one before it: the window manager needs a display, and the app needs
  // display, manager and bus. Locals are destroyed in reverse order, so the app goes first and
  // never outlives its display.
  testing::XvfbDisplay display;
  ASSERT_TRUE(display.running());
  testing::WindowManager openbox;
  ASSERT_TRUE(openbox.running());
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  testing::QuorvaneProcess app;
  ASSERT_TRUE(app.waitForOutput("Showing the preferences", 60s)) << app.output();
  std::string geometry;
  // Polls because the window may be missing or not yet at its final size. xdotool prints one id
  // per line and only the first is measured; with a single unterminated line, find gives npos and
  // substr keeps the whole text. geometry lives outside the lambda so that a timeout can print the
  // last size seen.
  ASSERT_TRUE(waitUntil([&] {
    const std::string id = testing::programOutput({"xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"});
    if (id.empty()) return false;
    geometry = testing::programOutput({"xdotool", "getwindowgeometry", id.substr(0, id.find('\n'))});
    return geometry.find("680x560") != std::string::npos;
  }, 30000)) << geometry << app.output();
}

// As the first base of the fixture, this runs before DelegateHarness is built, so the Chinese
// setting is already stored by then. env is a member and therefore exists before the constructor
// body saves, which keeps the save inside the isolated folders.
struct Home {
  testing::IsolatedEnvironment env;
  Home() {
    QuorvanePreferences prefs;
    prefs.language = AppLanguage::zhHans;
    (void)PreferencesStore::shared().save(prefs);
  }
};

struct PreferencesOnX11 : Home, testing::DelegateHarness, ::testing::Test {
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(openbox.running());
    prefs = PreferencesStore::shared().load();
  }
  testing::WindowManager openbox;
};

TEST_F(PreferencesOnX11, ARecordedShortcutIsSavedAndRegisteredAtOnceAndEnglishRelabelsEveryTab) {
  delegate->showPreferences();
  auto* window = dynamic_cast<PreferencesWindow*>(delegate->preferencesWindow.data());
  ASSERT_NE(window, nullptr);
  // Being visible is not enough: the key events sent below go to whichever window has the focus,
  // so the window must be active first.
  ASSERT_TRUE(waitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; }));
  EXPECT_EQ(window->size(), QSize(680, 560));

  auto& home = window->homeView();
  // Tab 2 is Hotkeys, as the list of English labels below shows; the recorder becomes visible once
  // its tab is current.
  home.tabs().setCurrentIndex(2);
  auto& recorder = home.hotkeys().rows[1]->recorder();  // regionOCR
  ASSERT_TRUE(waitUntil([&] { return recorder.isVisible(); }));
  recorder.click();
  ASSERT_TRUE(recorder.isRecording());

  // Ctrl+Alt+K from the keyboard, the way the X server delivers it.
  auto keyboard = x11::Connection::open();
  ASSERT_TRUE(keyboard);
  // Modifiers go down before K and come up after it, so K arrives with both held. The first
  // dereference opens the result of open(), the second what it holds.
  ASSERT_TRUE(x11::postKeyEvents(**keyboard, {{xKey(KEY_LEFTCTRL), true}, {xKey(KEY_LEFTALT), true},
                                              {xKey(KEY_K), true}, {xKey(KEY_K), false},
                                              {xKey(KEY_LEFTALT), false}, {xKey(KEY_LEFTCTRL), false}}));
  // The stored numbers are not X keycodes: K was sent as 37 + 8 = 45, yet the binding holds 40.
  const HotkeyBinding recorded{40, 0x1800};
  // This is the last wait for the shortcut. Once recording ends, the saved file and the active
  // bindings are checked straight away, so both must be updated by then.
  ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
  EXPECT_EQ(PreferencesStore::shared().load().customHotkeys.at("regionOCR"), recorded);
  const auto& active = GlobalHotkeyManager::shared().activeHotkeys.bindings;
  ASSERT_TRUE(active.contains("regionOCR"));
  EXPECT_EQ(active.at("regionOCR"), recorded);

  EXPECT_EQ(home.tabs().tabText(0), "通用");
  // Calls the selection handler directly instead of clicking. No wait follows, so the tabs and
  // rows must have their new text when it returns.
  home.general().language->onSelect(QVariant(int(AppLanguage::en)));
  const QStringList english{"General", "Context Menu", "Hotkeys", "Apps", "AI Engine", "Templates"};
  QStringList labels;
  for (int i = 0; i < home.tabs().count(); ++i) labels << home.tabs().tabText(i);
  EXPECT_EQ(labels, english);
  EXPECT_EQ(home.hotkeys().rows[1]->title().text(), "Extract On-Screen Text");
  // recorder is the reference taken before the switch, so the row has to be relabelled in place,
  // not rebuilt.
  EXPECT_EQ(recorder.stateText(), "Ctrl+Alt+K");
  window->close();
}

// The kernel ends comm with a newline, which would spoil the comparisons with "sh" and "quorvane".
std::string commandOf(qint64 pid) {
  std::string name = testing::readFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// One process id is followed throughout: it is first the waiting shell, then the app that replaces
// it, and finally the target of the signal.
TEST(Relaunch, TheNewInstanceStartsAfterTheWaitAndRegistersEveryShortcutWeHad) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  testing::IsolatedEnvironment env;
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  QuorvanePreferences prefs;
  prefs.language = AppLanguage::en;
  ASSERT_TRUE(PreferencesStore::shared().save(prefs).has_value());
  auto& hotkeys = GlobalHotkeyManager::shared();
  hotkeys.registerHotkeys(prefs, {});
  // A copy, so the comparison at the end uses the bindings as they stood before the relaunch.
  const auto registered = hotkeys.activeHotkeys.bindings;
  // Without a minimum size, an empty list would let the final loop pass without checking anything.
  ASSERT_GE(registered.size(), 10u);
  ASSERT_TRUE(hotkeys.registrationFailures().empty());

  // This process stays (it is told to quit, and does not): still the new one must get every key.
  bool quitAsked = false;
  auto shell = relaunchApplication(testing::QuorvaneProcess::binary().string(), [&] { quitAsked = true; });
  ASSERT_TRUE(shell.has_value()) << shell.error();
  EXPECT_TRUE(quitAsked);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(commandOf(*shell), "sh");  // still waiting

  const fs::path published = env.sharedFolder() / "registered_hotkeys.json";
  ActiveHotkeys theirs;
  ASSERT_TRUE(waitUntil([&] {
    auto decoded = decodeActiveHotkeys(testing::readFile(published));
    // A list written by another process, this one included, does not count. A file that is absent
    // or cannot be decoded just means another try.
    if (!decoded || decoded->processID != *shell) return false;
    theirs = *decoded;
    return true;
  }, 90000)) << testing::readFile(published);
  EXPECT_EQ(commandOf(*shell), "quorvane");
  // The check runs one way: the new instance may hold more shortcuts, but must have each of ours
  // with the same binding.
  for (const auto& [name, binding] : registered) {
    ASSERT_TRUE(theirs.bindings.contains(name)) << name << " was not registered by the new instance";
    EXPECT_EQ(theirs.bindings.at(name), binding) << name;
  }
  ::kill(pid_t(*shell), SIGTERM);
  // Not our child: gone, or a zombie left for whoever adopted it.
  EXPECT_TRUE(waitUntil([&] {
    // The state letter follows the bracketed command name. In "123 (quorvane) Z 1" the match is at
    // 13, so the letter is at 15. An empty read means the process is gone.
    const std::string stat = testing::readFile("/proc/" + std::to_string(*shell) + "/stat");
    const auto state = stat.find(") ");
    return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
  }, 30000));
}

}  // namespace
}  // namespace quorvane
