/*
 * Feeds synthetic Qt key events to the recorder button and checks what it reports to its callback,
 * which texts it shows and whether the global hotkeys are suspended meanwhile. A recording starts
 * by click or call and ends with a usable combination, a delete key, Escape, a second click,
 * hiding or destruction. The callback gets a binding for a combination and nullopt for a deletion;
 * the other endings report nothing. Suspension is checked on the shared hotkey manager, so a
 * recording left open would be felt beyond its own button.
 */
#include "Quorvane/hotkeys/hotkey_recorder_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

struct Recorder : ::testing::Test {
  // Declared before the button, because the button's texts depend on the language in force when
  // they are made.
  testing::ScopedEnv english{"LANGUAGE", "en"};
  Recorder()
      : button("Freeze Capture", HotkeyBinding{1, 0x800},
               [this](std::optional<HotkeyBinding> b) { recorded.push_back(b); }) {}
  // A key press as Qt delivers it without X11 (no scan code).
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers, QObject* target = nullptr, QString text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    // sendEvent delivers before it returns, so the result can be checked right after a press
    // without running the event loop.
    QApplication::sendEvent(target ? target : &button, &event);
  }

  testing::IsolatedEnvironment home;
  // Declared before the button, whose callback writes to it, so it outlives the button.
  std::vector<std::optional<HotkeyBinding>> recorded;
  HotkeyRecorderButton button;
};

TEST_F(Recorder, KeysWithCtrlAltOrSuperBecomeTheBinding) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    HotkeyBinding expected;
  };
  // Super becomes command, so Super+Shift gives 0x100 + 0x200 = 0x300. The first row expects key
  // code 0, which is the A key and must not be taken for "no key".
  const Case cases[] = {
      {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, {0, 0x1800}},
      {Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, {40, 0x300}},
      {Qt::Key_Left, Qt::ControlModifier, {123, 0x1000}},
      // Keypad and other flags are not carried over.
      {Qt::Key_Return, Qt::AltModifier | Qt::KeypadModifier, {36, 0x800}},
  };
  for (const auto& c : cases) {
    recorded.clear();
    button.startRecording();
    press(c.key, c.modifiers);
    // The first usable combination ends the recording, hence the new start for each case.
    EXPECT_FALSE(button.isRecording());
    EXPECT_EQ(recorded, (std::vector<std::optional<HotkeyBinding>>{c.expected})) << c.key;
  }
}

TEST_F(Recorder, ShiftAloneOrNoModifierKeepsRecording) {
  button.startRecording();
  press(Qt::Key_A, Qt::ShiftModifier);
  press(Qt::Key_B, Qt::NoModifier);
  press(Qt::Key_Control, Qt::ControlModifier);  // a modifier on its own waits for the key
  EXPECT_TRUE(button.isRecording());
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(button.stateText(), "Press keys…");
}

TEST_F(Recorder, DeleteClearsAndEscapeCancelsWhateverIsHeld) {
  button.startRecording();
  press(Qt::Key_Backspace, Qt::ControlModifier);
  // Deleting is a result of its own: the callback runs with nullopt, even with Ctrl held.
  EXPECT_EQ(recorded, (std::vector<std::optional<HotkeyBinding>>{std::nullopt}));
  button.startRecording();
  press(Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(recorded.size(), 2u);
  button.startRecording();
  // Super would make most keys a binding, but Escape is a cancel first. The count stays at 2
  // because nothing is reported.
  press(Qt::Key_Escape, Qt::MetaModifier);
  EXPECT_FALSE(button.isRecording());
  EXPECT_EQ(recorded.size(), 2u);
}

TEST_F(Recorder, AClickTogglesAndHidingStopsWithoutReporting) {
  // The button has to be visible first, or hiding it later would change nothing and send no hide
  // event.
  button.show();
  button.click();
  EXPECT_TRUE(button.isRecording());
  // A grabbed combination goes to the grabber instead of the focused window, so the grabs must be
  // released for the recorder to see shortcuts already in use.
  EXPECT_TRUE(GlobalHotkeyManager::shared().isSuspended());
  button.click();
  EXPECT_FALSE(button.isRecording());
  EXPECT_FALSE(GlobalHotkeyManager::shared().isSuspended());

  button.click();
  button.hide();
  EXPECT_FALSE(button.isRecording());
  EXPECT_FALSE(GlobalHotkeyManager::shared().isSuspended());
  EXPECT_TRUE(recorded.empty());

  {
    HotkeyRecorderButton gone("x", std::nullopt, {});
    // Destroyed in the middle of a recording, which must end the suspension too, or the shortcuts
    // would stay dead.
    gone.startRecording();
    EXPECT_TRUE(GlobalHotkeyManager::shared().isSuspended());
  }
  EXPECT_FALSE(GlobalHotkeyManager::shared().isSuspended()) << "a destroyed recorder gives the shortcuts back";
}

TEST_F(Recorder, WhileRecordingNoKeyReachesAnythingElse) {
  QLineEdit field;
  button.startRecording();
  // Sent to the text field, not to the button. The key is swallowed although it makes no binding;
  // otherwise a stray press would type into the settings.
  press(Qt::Key_X, Qt::NoModifier, &field, "x");
  EXPECT_TRUE(field.text().isEmpty());
  press(Qt::Key_X, Qt::ControlModifier | Qt::AltModifier, &field);
  EXPECT_EQ(recorded, (std::vector<std::optional<HotkeyBinding>>{HotkeyBinding{7, 0x1800}}));
  // Not recording: keys go where they were sent.
  press(Qt::Key_Y, Qt::NoModifier, &field, "y");
  EXPECT_EQ(field.text(), "y");
}

TEST_F(Recorder, ShowsTheBindingNotSetOrRecordingWithItsTooltip) {
  EXPECT_EQ(button.stateText(), QString::fromStdString(HotkeyBinding{1, 0x800}.displayString()));
  EXPECT_EQ(button.accessibleName(), "Freeze Capture");
  EXPECT_EQ(button.toolTip(), "Click to record (Esc cancels, Delete clears)");
  // A cleared binding is shown the same way as no binding.
  button.setCurrentBinding(HotkeyBinding::cleared());
  EXPECT_EQ(button.stateText(), "Not Set");
  EXPECT_GE(button.sizeHint().width(), 92 + 16);
  button.startRecording();
  EXPECT_EQ(button.accessibleDescription(), "Press keys…");
  button.stopRecording();

  // Overrides the fixture's English. The button takes up the new language when refreshTexts is
  // called.
  testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
  button.refreshTexts();
  EXPECT_EQ(button.stateText(), "未设置");
  EXPECT_EQ(button.toolTip(), "点击录制新快捷键（Esc 取消，Delete 清除）");
  button.startRecording();
  EXPECT_EQ(button.stateText(), "按下快捷键…");
}

}  // namespace
}  // namespace quorvane
