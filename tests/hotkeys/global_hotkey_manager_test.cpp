/*
 * Drives the hotkey manager against a fake key grabber and a temporary state file, so no real
 * keyboard is needed. Preferences go in through registerHotkeys; what comes out is checked in four
 * places: the chords the fake holds, the manager's active bindings, its set of failures, and the
 * JSON file that other processes read. The fake's state is shared with the test, which can refuse
 * chords, simulate presses and list the grab and ungrab calls. Several tests register twice,
 * because the second call is compared with the first and touches just what differs.
 */
#include "Quorvane/hotkeys/global_hotkey_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <linux/input-event-codes.h>

#include <algorithm>

#include "tests/support/fake_key_grabs.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using testing::FakeKeyGrabs;

// Stands in for the process ID. It is just written to the state file and compared there, so no
// such process has to exist.
constexpr std::int32_t kPid = 4242;

// Builds the expected chord from a Linux key code. X11 key codes on Linux are the evdev code plus
// 8, so KEY_S, which is 31, becomes key code 39.
x11::KeyChord chord(std::uint32_t evdev, std::uint16_t modifiers) {
  return {static_cast<xcb_keycode_t>(evdev + 8), modifiers};
}
// The X11 side of the binding modifiers 0x1800, which are control (0x1000) plus option (0x800).
constexpr std::uint16_t kCtrlAlt = x11::controlModifier | x11::altModifier;

// Command maps to Super and Option to Alt. A chord needs one modifier besides Shift and a key code
// that has a Linux key; otherwise the result is nullopt, as it is for a cleared binding. Key code
// 0 is a real key, so the two rows that use it fail because of their modifiers, not their code.
TEST(KeyChordForBinding, MapsKeysByPositionAndModifiersToTheirLinuxKeys) {
  struct Case {
    HotkeyBinding binding;
    std::optional<x11::KeyChord> chord;
  };
  const Case cases[] = {
      {{1, HotkeyBinding::optionMask}, chord(KEY_S, x11::altModifier)},
      {{123, 0x1800}, chord(KEY_LEFT, kCtrlAlt)},
      {{40, HotkeyBinding::commandMask | HotkeyBinding::shiftMask},
       chord(KEY_K, x11::superModifier | x11::shiftModifier)},
      {{0, HotkeyBinding::shiftMask}, std::nullopt},                 // Shift alone
      {{0, 0}, std::nullopt},                                        // no modifier
      {{52, HotkeyBinding::controlMask}, std::nullopt},              // a code with no key
      {HotkeyBinding::cleared(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyChordForBinding(c.binding), c.chord) << c.binding.keyCode << " " << c.binding.modifiers;
  }
}

// Members are built in the order they are declared, not in the order of the initializer list: the
// folder must exist before the file path is made from it, and both the path and the key state
// before the manager that receives them.
class GlobalHotkeyManagerTest : public ::testing::Test {
 protected:
  GlobalHotkeyManagerTest()
      : keys(std::make_shared<FakeKeyGrabs::State>()),
        stateFile(dir / "registered_hotkeys.json"),
        manager(std::make_unique<FakeKeyGrabs>(keys), stateFile, kPid) {}

  // The handler runs later, from the event loop, and writes to the fixture, so it may capture
  // this: the manager is a member and goes away with it.
  void registerWith(const QuorvanePreferences& prefs) {
    manager.registerHotkeys(prefs, [this](HotkeyID id) { pressed.push_back(id); });
  }
  ActiveHotkeys published() const {
    // Reads the file back through the same decoder a reader would use. An unreadable file fails
    // the test but yields an empty value, so the checks that follow still run instead of
    // dereferencing nothing.
    auto decoded = decodeActiveHotkeys(testing::readFile(stateFile));
    EXPECT_TRUE(decoded);
    return decoded.value_or(ActiveHotkeys{});
  }

  testing::TempDir dir;
  // Kept here as well as in the fake, because the fake itself is moved into the manager and can't
  // be reached afterwards.
  std::shared_ptr<FakeKeyGrabs::State> keys;
  std::filesystem::path stateFile;
  GlobalHotkeyManager manager;
  std::vector<HotkeyID> pressed;
  QuorvanePreferences prefs = QuorvanePreferences::defaults();
};

TEST_F(GlobalHotkeyManagerTest, RegistersTheDefaultsAndPublishesThem) {
  registerWith(prefs);
  // AI is off by default: selectionAI is neither registered nor a failure.
  EXPECT_EQ(keys->grabbed.size(), 21u);
  EXPECT_TRUE(manager.registrationFailures().empty());
  EXPECT_FALSE(manager.activeHotkeys.bindings.contains("selectionAI"));
  EXPECT_EQ(manager.activeHotkeys.bindings.at("freezeCapture"), (HotkeyBinding{1, 0x800}));
  EXPECT_TRUE(keys->grabbed.contains(chord(KEY_S, x11::altModifier)));
  const ActiveHotkeys file = published();
  EXPECT_EQ(file.processID, kPid);
  EXPECT_EQ(file, manager.activeHotkeys);
  // Compact, as the extension's reader expects.
  EXPECT_EQ(testing::readFile(stateFile).find_first_of(" \n"), std::string::npos);

  // Switching AI on is a change of preferences that adds a hotkey, so the second call has to pick
  // it up without a new manager.
  prefs.ai.enabled = true;
  registerWith(prefs);
  EXPECT_TRUE(manager.activeHotkeys.bindings.contains("selectionAI"));
}

TEST_F(GlobalHotkeyManagerTest, UnchangedPreferencesTouchNothing) {
  registerWith(prefs);
  keys->clearCalls();
  // With the file gone, a needless write would bring it back, which shows more reliably than
  // comparing contents or times.
  std::filesystem::remove(stateFile);
  int failureSignals = 0;
  QObject::connect(&manager, &GlobalHotkeyManager::registrationFailuresChanged, [&] { ++failureSignals; });
  registerWith(prefs);
  EXPECT_TRUE(keys->grabCalls.empty());
  EXPECT_TRUE(keys->ungrabCalls.empty());
  EXPECT_EQ(failureSignals, 0);
  EXPECT_FALSE(std::filesystem::exists(stateFile)) << "written although nothing changed";
}

// Moves winCenter from Ctrl+Alt+C to Ctrl+Super+C. Exactly one ungrab and one grab are expected;
// releasing and taking all 21 again would open a gap in which another application could grab one.
TEST_F(GlobalHotkeyManagerTest, AChangedBindingIsRegisteredAgainAlone) {
  registerWith(prefs);
  keys->clearCalls();
  prefs.customHotkeys["winCenter"] = HotkeyBinding{8, HotkeyBinding::controlMask | HotkeyBinding::commandMask};
  registerWith(prefs);
  EXPECT_EQ(keys->ungrabCalls, (std::vector{chord(KEY_C, kCtrlAlt)}));
  EXPECT_EQ(keys->grabCalls, (std::vector{chord(KEY_C, x11::controlModifier | x11::superModifier)}));
  EXPECT_EQ(published().bindings.at("winCenter"), prefs.customHotkeys["winCenter"]);
}

TEST_F(GlobalHotkeyManagerTest, SwitchesAndClearedBindingsRemoveRegistrations) {
  // Cleared by the user means not wanted, so it counts neither as active nor as failed.
  prefs.customHotkeys["tileUndo"] = HotkeyBinding::cleared();
  registerWith(prefs);
  EXPECT_FALSE(manager.activeHotkeys.bindings.contains("tileUndo"));
  EXPECT_FALSE(manager.registrationFailures().contains("tileUndo"));
  EXPECT_FALSE(published().bindings.contains("tileUndo"));

  prefs.enableWindowHotkeys = false;
  registerWith(prefs);
  // With the window hotkeys switched off, the four capture hotkeys remain.
  EXPECT_EQ(manager.activeHotkeys.bindings.size(), 4u);

  // Any fresh attempt on Alt+S would now be refused and show up as a failure, so the empty failure
  // set below proves that a switched-off hotkey isn't tried.
  keys->refused.insert(chord(KEY_S, x11::altModifier));
  prefs.enableCaptureHotkeys = false;
  registerWith(prefs);
  EXPECT_TRUE(keys->grabbed.empty());
  EXPECT_TRUE(manager.registrationFailures().empty());
  // With nothing registered the file is still written, with the process ID and no bindings, so
  // that a reader doesn't go on showing old shortcuts.
  EXPECT_EQ(published(), (ActiveHotkeys{kPid, {}}));
}

TEST_F(GlobalHotkeyManagerTest, RefusedShortcutsAreFailuresAndTriedAgainWhenShortcutsChange) {
  testing::LogCapture log;
  // Sets up three kinds of failure at once: a chord that is refused when grabbed, a binding with
  // Shift alone, and a key code without a key. The last two have no chord to grab at all. That
  // leaves 21 - 3 = 18 published bindings.
  keys->refused.insert(chord(KEY_LEFT, kCtrlAlt));
  prefs.customHotkeys["winRight"] = HotkeyBinding{17, HotkeyBinding::shiftMask};  // Shift+T
  prefs.customHotkeys["winTop"] = HotkeyBinding{200, 0x1800};                      // no such key
  int failureSignals = 0;
  QObject::connect(&manager, &GlobalHotkeyManager::registrationFailuresChanged, [&] { ++failureSignals; });
  registerWith(prefs);
  EXPECT_EQ(manager.registrationFailures(), (std::set<std::string>{"winLeft", "winRight", "winTop"}));
  // One registration gives one signal, however many hotkeys failed in it.
  EXPECT_EQ(failureSignals, 1);
  EXPECT_EQ(published().bindings.size(), 18u);
  EXPECT_TRUE(log.contains("Hotkey winLeft could not be registered (another application holds the combination)"));
  EXPECT_TRUE(log.contains("Hotkey winTop could not be registered"));

  // A saved change that is not about shortcuts (a keystroke in the AI settings) touches
  // nothing and logs nothing.
  keys->clearCalls();
  log.clear();
  prefs.ai.model = "another-model";
  registerWith(prefs);
  EXPECT_TRUE(keys->grabCalls.empty());
  EXPECT_FALSE(log.contains("could not be registered"));

  // A shortcut change tries the failed ones again; the failures that stay are not logged again.
  keys->refused.clear();
  // The change to winCenter is what sets off the retry. Its own chord is grabbed in the same pass,
  // which is why the check below counts winLeft's chord instead of comparing the whole list.
  prefs.customHotkeys["winCenter"] = HotkeyBinding{8, HotkeyBinding::controlMask | HotkeyBinding::commandMask};
  registerWith(prefs);
  EXPECT_TRUE(std::ranges::count(keys->grabCalls, chord(KEY_LEFT, kCtrlAlt)) == 1);
  EXPECT_EQ(manager.registrationFailures(), (std::set<std::string>{"winRight", "winTop"}));
  // winLeft has left the failed set, so the signal fires a second time; the AI change in between
  // fired none.
  EXPECT_EQ(failureSignals, 2);
  EXPECT_TRUE(log.contains("Hotkey winTop could not be registered")) << "the failed set changed";
  log.clear();
  // Another shortcut change, but winRight and winTop fail as before. Logging goes by whether the
  // set differs from the last one, not by whether an attempt was made.
  prefs.customHotkeys["winCenter"] = HotkeyBinding{8, 0x1800};
  registerWith(prefs);
  EXPECT_FALSE(log.contains("could not be registered")) << "same failed set, said once";
}

// Combinations the desktop keeps for itself, as the fake desktop names them.
class FakeDesktopShortcuts final : public DesktopShortcuts {
 public:
  // Shared between the test and the fake, so the test can change the held chords and call the
  // handler after the fake has moved into the manager.
  struct State {
    std::set<x11::KeyChord> held;
    std::function<void()> changed;
  };
  explicit FakeDesktopShortcuts(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::set<x11::KeyChord> heldChords() override { return state_->held; }
  void setChangeHandler(std::function<void()> handler) override { state_->changed = std::move(handler); }

 private:
  std::shared_ptr<State> state_;
};

TEST_F(GlobalHotkeyManagerTest, TheDesktopsOwnKeybindingsAreHeldAndFollowed) {
  testing::LogCapture log;
  auto desktop = std::make_shared<FakeDesktopShortcuts::State>();
  desktop->held = {chord(KEY_LEFT, kCtrlAlt), chord(KEY_RIGHT, kCtrlAlt)};
  // Shares the key state and the file with the fixture's own manager. That works because the
  // fixture's manager never registers anything in this test, so each grab and each write comes
  // from this one.
  GlobalHotkeyManager onGnome(std::make_unique<FakeKeyGrabs>(keys), stateFile, kPid,
                              std::make_unique<FakeDesktopShortcuts>(desktop));
  int failureSignals = 0;
  QObject::connect(&onGnome, &GlobalHotkeyManager::registrationFailuresChanged, [&] { ++failureSignals; });
  onGnome.registerHotkeys(prefs, {});
  EXPECT_EQ(onGnome.registrationFailures(), (std::set<std::string>{"winLeft", "winRight"}));
  EXPECT_FALSE(keys->grabbed.contains(chord(KEY_LEFT, kCtrlAlt))) << "never grabbed, so the desktop keeps it";
  EXPECT_FALSE(published().bindings.contains("winLeft"));
  EXPECT_TRUE(log.contains("Hotkey winLeft could not be registered (held by the desktop)"));

  // The user frees Ctrl+Alt+Left and takes Ctrl+Alt+C (winCenter's) for the desktop; several
  // keys changing at once register once.
  desktop->held = {chord(KEY_RIGHT, kCtrlAlt), chord(KEY_C, kCtrlAlt)};
  keys->clearCalls();
  desktop->changed();
  desktop->changed();
  ASSERT_TRUE(testing::waitUntil([&] { return onGnome.registrationFailures().contains("winCenter"); }));
  // Leaves time for a second pass, which would show as extra grab calls or a third failure signal.
  testing::spinEventLoop(50);
  EXPECT_EQ(onGnome.registrationFailures(), (std::set<std::string>{"winRight", "winCenter"}));
  // Just the difference is acted on: the freed chord is grabbed and the newly held one released.
  // Ctrl+Alt+Right is still held, so it isn't even tried.
  EXPECT_EQ(keys->grabCalls, (std::vector{chord(KEY_LEFT, kCtrlAlt)}));
  EXPECT_EQ(keys->ungrabCalls, (std::vector{chord(KEY_C, kCtrlAlt)}));
  EXPECT_EQ(failureSignals, 2);
  EXPECT_TRUE(published().bindings.contains("winLeft"));
  EXPECT_FALSE(published().bindings.contains("winCenter"));
}

TEST_F(GlobalHotkeyManagerTest, TwoHotkeysOnOneCombinationLeaveTheSecondAFailure) {
  // winLeft comes first in the order of registration and keeps the chord; winCenter finds it
  // taken.
  prefs.customHotkeys["winCenter"] = HotkeyBinding{123, 0x1800};  // winLeft's
  registerWith(prefs);
  EXPECT_EQ(manager.registrationFailures(), (std::set<std::string>{"winCenter"}));
  EXPECT_TRUE(manager.activeHotkeys.bindings.contains("winLeft"));
}

TEST_F(GlobalHotkeyManagerTest, APressReachesTheHandlerOnTheNextLoopTurn) {
  registerWith(prefs);
  // The press is queued rather than handled inside the call, so nothing is recorded until the
  // event loop runs.
  keys->press(chord(KEY_LEFT, kCtrlAlt));
  EXPECT_TRUE(pressed.empty()) << "the key handler must return before any work starts";
  ASSERT_TRUE(testing::waitUntil([&] { return !pressed.empty(); }));
  EXPECT_EQ(pressed, (std::vector{HotkeyID::winLeft}));
}

TEST_F(GlobalHotkeyManagerTest, AFailedWriteIsLoggedAndRetriedOnTheNextCall) {
  testing::LogCapture log;
  const auto folder = dir / "support";
  // The folder doesn't exist yet, which makes the write fail. The manager gets key state of its
  // own, apart from the fixture's.
  GlobalHotkeyManager unwritable(std::make_unique<FakeKeyGrabs>(std::make_shared<FakeKeyGrabs::State>()),
                                 folder / "registered_hotkeys.json", kPid);
  unwritable.registerHotkeys(prefs, {});
  EXPECT_TRUE(log.contains("Could not publish active hotkeys: <private>"));
  EXPECT_FALSE(unwritable.activeHotkeys.bindings.empty()) << "the registrations stand";

  std::filesystem::create_directory(folder);
  // The preferences are the same as before, which would normally mean nothing to do. The failed
  // write has to be remembered, or the file would stay missing until the next real change.
  unwritable.registerHotkeys(prefs, {});
  auto decoded = decodeActiveHotkeys(testing::readFile(folder / "registered_hotkeys.json"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, unwritable.activeHotkeys);
}

TEST_F(GlobalHotkeyManagerTest, NoKeyboardMeansEveryWantedShortcutFails) {
  // Without a grabber there is no crash and no silent success: the 21 wanted hotkeys are reported
  // as failed, and a file without bindings is published.
  GlobalHotkeyManager none(nullptr, stateFile, kPid);
  none.registerHotkeys(prefs, {});
  EXPECT_EQ(none.registrationFailures().size(), 21u);
  EXPECT_EQ(published().bindings.size(), 0u);
}

TEST_F(GlobalHotkeyManagerTest, SuspendedGrabsComeBackAndPendingChangesRunThen) {
  registerWith(prefs);
  // Suspensions nest. The grabs stay released while at least one of the two tokens lives, so
  // dropping the inner one alone changes nothing.
  auto outer = manager.suspendGrabs();
  auto inner = manager.suspendGrabs();
  EXPECT_TRUE(keys->grabbed.empty());
  const std::string before = testing::readFile(stateFile);

  // A change during suspension is kept for later: it neither grabs a key nor rewrites the file.
  prefs.customHotkeys["winCenter"] = HotkeyBinding{8, HotkeyBinding::controlMask | HotkeyBinding::commandMask};
  registerWith(prefs);
  EXPECT_TRUE(keys->grabbed.empty());
  EXPECT_EQ(testing::readFile(stateFile), before) << "the menus keep showing the shortcuts meanwhile";

  inner.reset();
  EXPECT_TRUE(keys->grabbed.empty());
  // Another application took one of ours meanwhile.
  keys->refused.insert(chord(KEY_LEFT, kCtrlAlt));
  outer.reset();
  // Dropping the last token runs the pending change and takes the grabs back, 21 less the refused
  // winLeft. The file follows, so winLeft disappears from it.
  EXPECT_EQ(keys->grabbed.size(), 20u);
  EXPECT_TRUE(keys->grabbed.contains(chord(KEY_C, x11::controlModifier | x11::superModifier)));
  EXPECT_EQ(manager.registrationFailures(), (std::set<std::string>{"winLeft"}));
  EXPECT_FALSE(published().bindings.contains("winLeft"));
}

}  // namespace
}  // namespace quorvane
