// GIO names a struct field "signals", which Qt defines as a keyword: GIO comes first.
#include <gio/gio.h>

#include "Quorvane/app/preferences_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <fstream>

#include "Quorvane/ai/ai_client.h"
#include "Quorvane/ui/motion_curves.h"
#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/ui/tactile_button_style.h"
#include "Quorvane/hotkeys/hotkey_recorder_button.h"
#include "Quorvane/preferences/preferences_home_view.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/localization.h"
#include "shared/preferences_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;

// Whether an opacity transition runs on the widget now.
bool isFading(const QWidget& widget) {
  // findChildren looks through all descendants, so a fade on a nested widget counts as well. An
  // animation that has stopped but still exists does not.
  for (auto* animation : widget.findChildren<QPropertyAnimation*>()) {
    if (animation->propertyName() == "opacity" && animation->state() == QAbstractAnimation::Running) return true;
  }
  return false;
}

QStringList tabLabels(PreferencesHomeView& home) {
  QStringList labels;
  for (int i = 0; i < home.tabs().count(); ++i) labels << home.tabs().tabText(i);
  return labels;
}

// The preferences window on the application's services in a private home, shown offscreen.
class WindowTest : public ::testing::Test {
 protected:
  // May be called several times in a test: each call saves the preferences, with language taking
  // the place of prefs.language, and replaces the window. A failed ASSERT leaves only this helper,
  // not the test that called it.
  void open(QuorvanePreferences prefs = {}, AppLanguage language = AppLanguage::en) {
    prefs.language = language;
    ASSERT_TRUE(PreferencesStore::shared().save(prefs).has_value());
    services = standardPreferencesServices();
    // Builds the reason anew at each call, so its text follows the language that is active at that
    // time and can change while the window is open.
    services.sessionAccess = [this] {
      return SessionAccess{trusted, trusted ? "" : localized("登录 GNOME（Xorg）", "Log in to GNOME on Xorg")};
    };
    services.extensionInstalled = [] { return false; };
    services.registrationFailures = [this] { return failures; };
    // A scan rewrites the cache it is read from.
    services.refreshTools = [this](const std::vector<CustomAppEntry>&) { return cached = scanned; };
    // Both tool functions read members of the fixture when called. A test fills cached with what
    // the window first lists and scanned with what the next scan finds.
    services.installedTools = [this] { return cached; };
    window = std::make_unique<PreferencesWindow>(
        services, [this](const QuorvanePreferences& saved) { reported.push_back(saved); }, nullptr);
    window->show();
  }
  // Goes through the current window each time. A reference to a page or to the model is no longer
  // valid once a test has built another window.
  PreferencesHomeView& home() { return window->homeView(); }
  PreferencesViewModel& vm() { return home().viewModel(); }

  // Comes first so that the private home is there before everything else and is removed last. The
  // window is the last member, so it is destroyed while the services and lists it uses still
  // exist.
  testing::IsolatedEnvironment environment;
  // Fixes the locale that the "system" language is taken from, so the machine's own setting has no
  // influence.
  testing::ScopedEnv lang{"LANGUAGE", "en_US"};
  PreferencesServices services;
  bool trusted = true;
  std::set<std::string> failures;
  std::vector<InstalledExternalTool> cached, scanned;
  std::vector<QuorvanePreferences> reported;
  std::unique_ptr<PreferencesWindow> window;
};

TEST_F(WindowTest, OpensAt680By560AndNeverSmallerThan620By480) {
  open();
  EXPECT_EQ(window->windowTitle(), "Quorvane");
  EXPECT_EQ(window->size(), QSize(680, 560));
  EXPECT_EQ(window->minimumSize(), QSize(620, 480));
}

// A desktop font wider than the one the window was laid out for (DejaVu at 11 points stands
// for GNOME without Cantarell) still shows every tab whole, with no scroll arrows.
TEST_F(WindowTest, EveryTabShowsWholeWithAWideDesktopFont) {
  // The font belongs to the whole application, so it is kept here and put back at the end. The
  // wide one is set before open() so that the window is laid out with it from the start.
  const QFont saved = QApplication::font();
  QApplication::setFont(QFont("DejaVu Sans", 11));
  for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
    open({}, language);
    // The size at opening, the smallest width allowed and a wider window.
    for (int width : {680, 620, 900}) {
      window->resize(width, 560);
      // Lets the resize reach the layout; the tab rectangles would otherwise be those of the
      // previous width.
      QApplication::processEvents();
      const QTabBar& bar = *home().tabs().tabBar();
      const QRect last = bar.tabRect(bar.count() - 1);
      // The last tab ends inside the bar and the first is not pushed out on the left, so the whole
      // row fits without scrolling.
      EXPECT_LE(last.right(), bar.width()) << width;
      EXPECT_GE(bar.tabRect(0).left(), 0) << width;
      for (int i = 0; i < bar.count(); ++i) {
        // A tab narrower than its icon and full text together would have to shorten the label.
        const QRect tab = bar.tabRect(i);
        EXPECT_GE(tab.width(), bar.fontMetrics().horizontalAdvance(bar.tabText(i)) + bar.iconSize().width())
            << width << " " << bar.tabText(i).toStdString();
      }
    }
  }
  QApplication::setFont(saved);
}

TEST_F(WindowTest, TabsInBothLanguagesAndALanguageSwitchRelabelsAtOnce) {
  struct Row { AppLanguage language; std::optional<std::string> locale; QStringList labels; };
  const QStringList english{"General", "Context Menu", "Hotkeys", "Apps", "AI Engine", "Templates"};
  const QStringList chinese{"通用", "右键菜单", "截图与快捷键", "终端与应用", "AI 引擎", "模板"};
  // A chosen language wins over the locale. "System" follows the locale: zh_TW gets the Chinese
  // labels, and a locale in neither language, such as ja_JP, gets English.
  for (const Row& row : std::vector<Row>{{AppLanguage::en, "zh_CN", english},
                                         {AppLanguage::zhHans, "en_US", chinese},
                                         {AppLanguage::system, "zh_TW", chinese},
                                         {AppLanguage::system, "ja_JP", english}}) {
    // Must be set before open() reads the locale, and it is restored at the end of each round.
    testing::ScopedEnv locale("LANGUAGE", row.locale);
    open({}, row.language);
    EXPECT_EQ(tabLabels(home()), row.labels);
  }

  open({}, AppLanguage::zhHans);
  EXPECT_EQ(home().general().cards[0]->title(), "功能权限");
  // Stands for a choice in the language control. The window is not rebuilt, so the labels checked
  // next must have changed in place.
  home().general().language->onSelect(QVariant(int(AppLanguage::en)));
  EXPECT_EQ(tabLabels(home()), english);
  EXPECT_EQ(home().general().cards[0]->title(), "Feature Permissions");
  // This card is on a tab that is not showing; pages out of sight have to be relabelled as well.
  EXPECT_EQ(home().hotkeys().captureCard->title(), "Capture & Text");
  EXPECT_EQ(home().tagline().text().toStdString(), PreferencesHomeView::taglineText());
  EXPECT_NE(home().tagline().text().indexOf("Window Tiling"), -1);
  EXPECT_EQ(PreferencesStore::shared().load().language, AppLanguage::en);
}

TEST_F(WindowTest, GeneralTabShowsTheRelaunchHintOnlyWhileCaptureIsUnavailable) {
  trusted = false;
  open();
  auto& general = home().general();
  // isVisibleTo asks whether the widget would show if the window did, so it depends on what was
  // hidden inside the window and not on the window being on a screen.
  EXPECT_TRUE(general.relaunchRow->isVisibleTo(window.get()));
  // What to do in this session, not a setting that does not exist here, in the language chosen.
  EXPECT_EQ(general.relaunchText->text(), "Log in to GNOME on Xorg");
  general.language->onSelect(QVariant(int(AppLanguage::zhHans)));
  EXPECT_EQ(general.relaunchText->text(), "登录 GNOME（Xorg）");
  general.language->onSelect(QVariant(int(AppLanguage::en)));
  // A permission row shows either its button or its badge: the button while access is lacking, the
  // badge once it is granted.
  EXPECT_TRUE(general.permissionRows[1]->button().isVisibleTo(window.get()));
  EXPECT_EQ(general.permissionRows[1]->button().text(), "Grant");
  EXPECT_FALSE(general.permissionRows[1]->badge().isVisibleTo(window.get()));

  trusted = true;
  QApplication::setActiveWindow(window.get());
  vm().refreshPermissions();
  // The change comes with the panel animation: the hint fades out, the new state fades in.
  EXPECT_TRUE(isFading(*general.relaunchRow));
  EXPECT_TRUE(isFading(general.permissionRows[1]->badge()));
  // The row stays visible during its fade and is hidden when the fade ends, so this has to be
  // awaited.
  EXPECT_TRUE(waitUntil([&] { return !general.relaunchRow->isVisibleTo(window.get()); }));
  EXPECT_FALSE(general.relaunchDivider->isVisibleTo(window.get()));
  EXPECT_EQ(general.permissionRows[1]->badge().text(), "Enabled");
  EXPECT_FALSE(general.permissionRows[1]->button().isVisibleTo(window.get()));
  // The first row is about the extension, which is still not installed, so it keeps its button
  // when session access changes.
  EXPECT_EQ(general.permissionRows[0]->button().text(), "Manage Extension");

  EXPECT_EQ(general.updateStatus->text().toStdString(),
            "v" + services.currentVersion() + " · 64-char IPC token active");
  EXPECT_FALSE(general.downloadLink->isVisibleTo(window.get()));
  EXPECT_EQ(general.menuBarIcon->titleText(), "Show Quorvane in the Tray");
  // The setting starts as on, so one click turns it off; the file and the callback must both have
  // the new value right away.
  general.menuBarIcon->box().click();
  EXPECT_FALSE(PreferencesStore::shared().load().menuBarResident);
  EXPECT_FALSE(reported.back().menuBarResident);
}

TEST_F(WindowTest, ContextMenuSwitchesWriteTheirFlagsAndKindsKeepTheirOrder) {
  open();
  auto& tab = home().contextMenu();
  ASSERT_EQ(tab.menuSwitches.size(), 11u);
  // Qt reads a single ampersand in a button's text as a shortcut mark, so a doubled one is needed
  // to show one.
  EXPECT_EQ(tab.menuSwitches[8]->text(), "Inspect Size && Details");
  tab.menuSwitches[2]->click();  // New File Submenu off
  EXPECT_FALSE(PreferencesStore::shared().load().showNewFile);
  // Turning the submenu off leaves the next switch usable.
  EXPECT_TRUE(tab.menuSwitches[3]->isEnabled());
  // All kinds start as enabled, so one click on each leaves an empty list.
  for (auto* box : tab.kindSwitches) box->click();
  EXPECT_TRUE(PreferencesStore::shared().load().enabledNewFileKinds.empty());
  // The seventh box is clicked before the first, and the saved list is csv, then markdown: kinds
  // are kept in the order they were enabled, not in the order on the page.
  tab.kindSwitches[6]->click();
  tab.kindSwitches[0]->click();
  EXPECT_EQ(PreferencesStore::shared().load().enabledNewFileKinds, (std::vector<std::string>{"csv", "markdown"}));
  EXPECT_EQ(tab.kindSwitches[0]->text(), "Markdown (.md)");
}

TEST_F(WindowTest, HotkeysTabFollowsItsSwitchesAndMarksRefusedShortcuts) {
  // Set before open(), so the window already finds the refused shortcut when it builds its rows.
  failures = {"winLeft"};
  open();
  // The page of a tab that is not selected is hidden, and isVisibleTo would be false for
  // everything on it.
  home().tabs().setCurrentIndex(2);
  auto& tab = home().hotkeys();
  ASSERT_EQ(tab.rows.size(), 22u);
  const QWidget* top = window.get();
  EXPECT_TRUE(tab.captureLines->isVisibleTo(top));
  EXPECT_FALSE(tab.aiLine->isVisibleTo(top));  // the AI engine is off
  // This is the row of winLeft, the one name in failures; the row after it shows that the mark
  // stays on that shortcut.
  EXPECT_TRUE(tab.rows[5]->warning().isVisibleTo(top));
  EXPECT_NE(tab.rows[5]->warning().text().indexOf("Not Registered"), -1);
  EXPECT_FALSE(tab.rows[6]->warning().isVisibleTo(top));
  EXPECT_EQ(tab.rows[5]->recorder().stateText(), "Ctrl+Alt+←");

  // The notice takes room from the hint, never height from the tab.
  auto cardTop = [&] {
    // Gives the layout time to settle before the position is read, so that a shift would show.
    testing::spinEventLoop(20);
    return tab.captureCard->mapTo(window.get(), QPoint()).y();
  };
  const int before = cardTop();
  vm().showHotkeyNotice(PreferencesViewModel::conflictNotice());
  EXPECT_EQ(cardTop(), before);

  // Lines go with a fade, not at once, and come back the same way.
  tab.captureSwitch->box().click();
  EXPECT_TRUE(isFading(*tab.captureLines));
  EXPECT_TRUE(waitUntil([&] { return !tab.captureLines->isVisibleTo(top); }));
  // The switch for copying sits outside the lines that fade and must stay when they go.
  EXPECT_TRUE(tab.copySwitch->isVisibleTo(top));
  vm().mutablePrefs().ai.enabled = true;
  tab.captureSwitch->box().click();
  EXPECT_TRUE(tab.aiLine->isVisibleTo(top));
  EXPECT_TRUE(isFading(*tab.captureLines));

  // Turned on again before the fade ends: the lines stay.
  tab.windowSwitch->box().click();
  tab.windowSwitch->box().click();
  EXPECT_TRUE(waitUntil([&] { return !isFading(*tab.windowLines); }));
  EXPECT_TRUE(tab.windowLines->isVisibleTo(top));
  // The opacity effect is there for the transition only and must be removed from the widget when
  // it ends.
  EXPECT_FALSE(tab.windowLines->graphicsEffect());
  tab.windowSwitch->box().click();
  EXPECT_TRUE(waitUntil([&] { return !tab.windowLines->isVisibleTo(top); }));
  // The gap also matters without shortcuts, so its slider stays when the shortcut lines are gone.
  EXPECT_TRUE(tab.gapSlider->isVisibleTo(top));
  // One slider step is two pixels: position 3 is saved as 6 and shown as 6 px.
  tab.gapSlider->setValue(3);
  EXPECT_EQ(PreferencesStore::shared().load().windowGap, 6);
  EXPECT_EQ(tab.gapLabel->text(), "Window Gap: 6 px");
}

TEST_F(WindowTest, APillLeftByATabSwitchComesBackAtRest) {
  open();
  home().tabs().setCurrentIndex(2);
  auto& recorder = home().hotkeys().rows[0]->recorder();
  ASSERT_TRUE(waitUntil([&] { return recorder.isVisible(); }));
  // Taken before recording starts, as the size the pill has to return to.
  const QSize resting = recorder.size();
  // Recording, and pressed once more, when another tab is chosen.
  recorder.click();
  ASSERT_TRUE(recorder.isRecording());
  // Waits until the change to the recording look is nearly complete, so there is something to
  // undo.
  ASSERT_TRUE(waitUntil([&] { return recorder.recordingProgress() > 0.9; }));
  const QPointF centre = QRectF(recorder.rect()).center();
  // A press without a release, sent directly, so the button is still held down when the tab
  // changes.
  QMouseEvent press(QEvent::MouseButtonPress, centre, recorder.mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&recorder, &press);
  ASSERT_TRUE(waitUntil([&] { return TactileButtonStyle::pressProgress(recorder) > 0.5; }));
  // Hiding the pill has to end the recording at once, since it can no longer receive the keys it
  // waits for.
  home().tabs().setCurrentIndex(3);
  EXPECT_FALSE(recorder.isRecording());
  home().tabs().setCurrentIndex(2);
  ASSERT_TRUE(waitUntil([&] { return recorder.isVisible(); }));
  EXPECT_FALSE(recorder.isDown());
  // Exactly zero, for the press and for the recording look: the pill must be at rest when it
  // reappears and not still animating back.
  EXPECT_EQ(TactileButtonStyle::pressProgress(recorder), 0.0);
  EXPECT_EQ(recorder.recordingProgress(), 0.0);
  EXPECT_EQ(recorder.size(), resting);
}

TEST_F(WindowTest, ARecordedShortcutIsSavedAndAClearedOneShowsNotSet) {
  open();
  home().tabs().setCurrentIndex(2);
  auto& tab = home().hotkeys();
  auto& recorder = tab.rows[1]->recorder();  // regionOCR
  recorder.click();
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(recorder.stateText(), "Press keys…");
  recorder.recordKeyEvent(0, HotkeyBinding::shiftMask);  // Shift+A: not a shortcut, still recording
  EXPECT_TRUE(recorder.isRecording());
  // Control and Option together make a shortcut. Key 0 with these masks is saved as modifiers
  // 0x1800 and ends the recording.
  recorder.recordKeyEvent(0, HotkeyBinding::controlMask | HotkeyBinding::optionMask);
  EXPECT_FALSE(recorder.isRecording());
  const auto saved = PreferencesStore::shared().load();
  EXPECT_EQ(saved.customHotkeys.at("regionOCR"), (HotkeyBinding{0, 0x1800}));
  EXPECT_TRUE(saved.customHotkeys.at("tileSmart").isCleared());  // its default was Ctrl+Alt+A
  // Row 20 belongs to tileSmart, which has just lost its default to the new shortcut; its pill
  // must show this without the page being opened again.
  EXPECT_EQ(tab.rows[20]->recorder().stateText(), "Not Set");
  // A cleared pill is as tall as one with a shortcut: nothing below moves.
  EXPECT_EQ(tab.rows[20]->recorder().sizeHint().height(), recorder.sizeHint().height());
  EXPECT_TRUE(tab.notice->isVisibleTo(window.get()));
  EXPECT_EQ(tab.notice->text(), "Replaced conflicting shortcut");

  // Delete clears whatever modifiers are held; Escape cancels.
  recorder.click();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier);
  QApplication::sendEvent(&recorder, &escape);
  EXPECT_FALSE(recorder.isRecording());
  // The shortcut recorded before is still there: cancelling writes nothing.
  EXPECT_EQ(PreferencesStore::shared().load().customHotkeys.at("regionOCR"), (HotkeyBinding{0, 0x1800}));
  recorder.click();
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
  QApplication::sendEvent(&recorder, &backspace);
  EXPECT_TRUE(PreferencesStore::shared().load().customHotkeys.at("regionOCR").isCleared());
  EXPECT_EQ(recorder.stateText(), "Not Set");

  tab.resetDefaults->click();
  // The default of regionOCR, which comes back although the record was cleared a moment ago.
  EXPECT_EQ(recorder.stateText(), "Ctrl+Alt+O");
  EXPECT_EQ(tab.notice->text(), "Restored all default hotkeys");
}

TEST_F(WindowTest, AppsTabShowsBadgesRemoveOnlyForCustomAppsAndTheScan) {
  cached = {{"xterm", "XTerm", "xterm.desktop", "/usr/share/applications/xterm.desktop", ExternalToolKind::terminal, false},
            {"custom-ABCD1234", "Zed", "custom-ABCD1234", "/opt/zed.desktop", ExternalToolKind::editor, true}};
  // The next scan finds only XTerm, as it would after the custom app has been removed.
  scanned = {cached[0]};
  QuorvanePreferences prefs;
  prefs.disabledToolIDs = {"xterm"};
  prefs.customApps = {{"custom-ABCD1234", "Zed", "/opt/zed.desktop", false}};
  open(prefs);
  auto& tab = home().apps();
  ASSERT_EQ(tab.lines.size(), 2u);
  EXPECT_EQ(tab.lines["xterm"].badge->text(), "Terminal");
  // Only apps added by the user have a remove button; for others the pointer is null, so check it
  // before use.
  EXPECT_EQ(tab.lines["xterm"].remove, nullptr);
  EXPECT_FALSE(tab.lines["xterm"].enabled->isChecked());
  EXPECT_EQ(tab.lines["custom-ABCD1234"].badge->text(), "Custom App");
  ASSERT_NE(tab.lines["custom-ABCD1234"].remove, nullptr);

  // XTerm starts as disabled through the saved list. Enabling it takes its id out of that list.
  tab.lines["xterm"].enabled->click();
  EXPECT_TRUE(PreferencesStore::shared().load().disabledToolIDs.empty());
  tab.lines["custom-ABCD1234"].remove->click();
  // Removing an app starts a scan, and the button is disabled and relabelled during the same
  // click, before the scan can end.
  EXPECT_FALSE(tab.rescan->isEnabled());
  EXPECT_EQ(tab.rescan->contentText(), "Scanning…");
  EXPECT_GE(tab.rescan->sizeHint().width(), 68);
  ASSERT_TRUE(testing::waitUntil([&] { return !vm().isScanningTools(); }));
  EXPECT_EQ(tab.rescan->contentText(), "Rescan");
  EXPECT_EQ(tab.lines.size(), 1u);
  EXPECT_TRUE(PreferencesStore::shared().load().customApps.empty());
}

TEST_F(WindowTest, AIEngineTabFollowsTheEngineModeAndProvider) {
  testing::TempDir bin;
  const fs::path claude = bin.write("claude", "#!/bin/sh\n");
  fs::permissions(claude, fs::perms::owner_all);
  open();
  // Changed after open(), so the window is built again with the new search path. The preferences
  // saved by open() still apply.
  services.toolSearchPath = [&] { return bin.path().string(); };
  window = std::make_unique<PreferencesWindow>(services, nullptr, nullptr);
  window->show();
  home().tabs().setCurrentIndex(4);
  auto& tab = home().aiEngine();
  const QWidget* top = window.get();
  EXPECT_TRUE(tab.engineSwitch->isVisibleTo(top));
  EXPECT_FALSE(tab.modeRow->isVisibleTo(top));
  EXPECT_FALSE(tab.apiCard->isVisibleTo(top));
  EXPECT_FALSE(tab.toolCard->isVisibleTo(top));

  tab.engineSwitch->box().click();
  EXPECT_TRUE(PreferencesStore::shared().load().ai.enabled);
  // The card is visible from the first moment of its fade, so both conditions hold together.
  EXPECT_TRUE(tab.apiCard->isVisibleTo(top));
  EXPECT_TRUE(isFading(*tab.apiCard));
  EXPECT_TRUE(tab.keyRow->isVisibleTo(top));
  EXPECT_EQ(tab.apiKey->echoMode(), QLineEdit::Password);
  EXPECT_EQ(tab.apiTest.status->text(), "Click to verify your AI configuration");
  // Positions are measured only when the card has come to rest.
  ASSERT_TRUE(waitUntil([&] { return !isFading(*tab.apiCard); }));
  // The three fields start at one line.
  const int fieldsAt = tab.baseURL->mapTo(tab.apiCard, QPoint()).x();
  EXPECT_EQ(tab.model->mapTo(tab.apiCard, QPoint()).x(), fieldsAt);
  EXPECT_EQ(tab.apiKey->mapTo(tab.apiCard, QPoint()).x(), fieldsAt);
  EXPECT_EQ(tab.baseURLProblem->mapTo(tab.apiCard, QPoint()).x(), fieldsAt);

  // Typing in the Base URL saves each edit and keeps the cursor where it was.
  tab.baseURL->setFocus();
  tab.baseURL->setText("https://api.example.com/v1");
  tab.baseURL->setCursorPosition(8);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(tab.baseURL, &key);
  EXPECT_EQ(PreferencesStore::shared().load().ai.baseURL, "https://xapi.example.com/v1");
  EXPECT_EQ(tab.baseURL->cursorPosition(), 9);
  EXPECT_EQ(tab.baseURLProblem->fullText(), "");
  // Plain http to another machine is a problem only while a key would go with it, and the rows
  // below stay where they are while the line says so.
  const int modelAt = tab.model->mapTo(window.get(), QPoint()).y();
  // Selects the old text, so the first character replaces it, and then sends one key event for
  // each character. setText would not do, because QLineEdit does not report it as an edit by the
  // user.
  auto type = [&](QLineEdit& field, const std::string& text) {
    field.setFocus();
    field.selectAll();
    for (char c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(&field, &press);
    }
  };
  // The key field is still empty, so plain http is accepted; entering a key in the next step is
  // what makes the same address a problem.
  type(*tab.baseURL, "http://10.0.0.2/v1");
  EXPECT_EQ(tab.baseURLProblem->fullText(), "");
  type(*tab.apiKey, "sk-1");
  EXPECT_EQ(tab.baseURLProblem->fullText().toStdString(), AIClientError::insecureEndpoint().localizedDescription());
  EXPECT_EQ(tab.model->mapTo(window.get(), QPoint()).y(), modelAt);
  // The message is already showing when the language changes. It has to be translated in place,
  // and the other text must not move the rows below.
  vm().mutablePrefs().language = AppLanguage::zhHans;
  vm().persist();
  EXPECT_NE(tab.baseURLProblem->fullText().indexOf("明文"), -1);
  EXPECT_EQ(tab.model->mapTo(window.get(), QPoint()).y(), modelAt);
  vm().mutablePrefs().language = AppLanguage::en;
  vm().persist();

  // After a result the idle hint is secondary text again, not the result's colour.
  vm().applyAITestReply("OK", 842);
  EXPECT_EQ(tab.apiTest.status->text(), "✓ Connected (842 ms)");
  // Another provider makes the old result meaningless, so the status returns to its hint. Ollama
  // needs no key, so the key row goes as well.
  vm().selectProvider(AIAPIProvider::ollama);
  EXPECT_EQ(tab.apiTest.status->text(), "Click to verify your AI configuration");
  EXPECT_EQ(tab.apiTest.status->palette().color(QPalette::WindowText), secondaryTextColor(*tab.apiCard));
  EXPECT_FALSE(tab.keyRow->isVisibleTo(top));
  EXPECT_EQ(tab.baseURL->text(), "http://127.0.0.1:11434/v1");

  // The mode swap lets the API card fade out before the tool card comes in.
  tab.mode->onSelect(QVariant(int(AIEngineMode::localCLI)));
  EXPECT_TRUE(isFading(*tab.apiCard));
  EXPECT_FALSE(tab.toolCard->isVisibleTo(top));
  ASSERT_TRUE(waitUntil([&] { return tab.toolCard->isVisibleTo(top); }));
  EXPECT_FALSE(tab.apiCard->isVisibleTo(top));
  ASSERT_EQ(tab.tools.size(), 4u);
  // The mark follows the search path: the folder holds an executable claude and no codex.
  EXPECT_EQ(tab.tools[1]->text(), "claude (Claude Code)  ✅");
  EXPECT_EQ(tab.tools[2]->text(), "codex (OpenAI Codex)  ⚠️");
  EXPECT_TRUE(tab.tools[1]->isChecked());
  // A tool that was not found can still be chosen, and the choice is saved.
  tab.tools[2]->click();
  EXPECT_EQ(PreferencesStore::shared().load().ai.cliProvider, LocalCLIProvider::codex);

  // Turning the engine off removes the card and the mode row with a fade.
  ASSERT_TRUE(waitUntil([&] { return !isFading(*tab.toolCard); }));
  tab.engineSwitch->box().click();
  EXPECT_TRUE(isFading(*tab.toolCard));
  EXPECT_TRUE(isFading(*tab.modeRow));
  EXPECT_TRUE(waitUntil([&] { return !tab.toolCard->isVisibleTo(top) && !tab.modeRow->isVisibleTo(top); }));
}

// Each test is its own process: the settings backend is chosen at first use.
TEST_F(WindowTest, TransitionsFollowReduceMotion) {
  // Must come before the first use of GSettings in the process. The memory backend keeps the test
  // from changing the real desktop setting.
  testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  // GLib ends the program if this schema is not installed, so the test needs the GNOME desktop
  // schemas.
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  QuorvanePreferences prefs;
  prefs.ai.enabled = true;
  open(prefs);
  home().tabs().setCurrentIndex(2);
  auto& tab = home().hotkeys();
  for (const bool reduced : {true, false}) {
    // The desktop stores the opposite of reduced motion: animations are enabled when motion is not
    // reduced.
    g_settings_set_boolean(settings, "enable-animations", !reduced);
    tab.windowSwitch->box().click();
    const auto fades = tab.windowLines->findChildren<QPropertyAnimation*>();
    ASSERT_FALSE(fades.empty()) << reduced;
    // Duration and easing are compared with contentCurve for the same setting, so the test holds
    // whatever values the curves have.
    EXPECT_EQ(fades.front()->duration(), contentCurve(reduced).durationMs) << reduced;
    EXPECT_EQ(fades.front()->easingCurve().type(), contentCurve(reduced).easing) << reduced;
    // The lines are hidden, then shown again, and each fade is awaited, so the second round starts
    // from the same state as the first.
    ASSERT_TRUE(waitUntil([&] { return !isFading(*tab.windowLines); }));
    tab.windowSwitch->box().click();
    ASSERT_TRUE(waitUntil([&] { return !isFading(*tab.windowLines); }));
  }
  g_object_unref(settings);
}

TEST_F(WindowTest, CheckUpdatesShowsItsProgressThenTheLinkToANewerRelease) {
  PreferencesServices::ReleaseDone pending;
  open();
  // Keeps the callback instead of answering, so the test can look at the window while the check
  // runs and choose when the result arrives.
  services.checkRelease = [&](QObject*, PreferencesServices::ReleaseDone done) { pending = std::move(done); };
  window = std::make_unique<PreferencesWindow>(services, nullptr, nullptr);
  window->show();
  auto& general = home().general();
  EXPECT_EQ(general.checkUpdates->contentText(), "Check Updates");
  general.checkUpdates->click();
  EXPECT_FALSE(general.checkUpdates->isEnabled());
  EXPECT_EQ(general.checkUpdates->contentText(), "Checking…");
  EXPECT_TRUE(general.checkUpdates->isBusy());
  EXPECT_EQ(general.updateStatus->text(), "Checking for updates…");
  // The click must already have called the service; calling an empty callback would throw.
  ASSERT_TRUE(pending);
  pending(ReleaseSummary{"v9.0", QUrl("https://example.org/r/9"), true});
  // The result is handled inside the callback, so the button and status can be checked without
  // waiting.
  EXPECT_TRUE(general.checkUpdates->isEnabled());
  EXPECT_EQ(general.updateStatus->text(), "New version available: v9.0");
  EXPECT_TRUE(general.downloadLink->isVisibleTo(window.get()));
  EXPECT_NE(general.downloadLink->text().indexOf("Download from Website →"), -1);
}

TEST_F(WindowTest, WhileATestRunsItsButtonWaitsAndTheStatusSaysSo) {
  PreferencesServices::ProbeDone pending;
  QuorvanePreferences prefs;
  prefs.ai.enabled = true;
  open(prefs);
  // As with the release check, the answer is held back. The window is built again below because
  // open() made one with the standard probe.
  services.runProbe = [&](const AIConfig&, const std::string&, QObject*, PreferencesServices::ProbeDone done) {
    pending = std::move(done);
  };
  window = std::make_unique<PreferencesWindow>(services, nullptr, nullptr);
  window->show();
  home().tabs().setCurrentIndex(4);
  auto& test = home().aiEngine().apiTest;
  test.button->click();
  EXPECT_FALSE(test.button->isEnabled());
  EXPECT_EQ(test.button->contentText(), "Testing…");
  EXPECT_EQ(test.status->text(), "Sending lightweight probe…");
  ASSERT_TRUE(pending);
  pending(std::string("OK"));
  EXPECT_TRUE(test.button->isEnabled());
  // The time is measured and differs from run to run, so only the text around it is compared.
  EXPECT_TRUE(test.status->text().startsWith("✓ Connected ("));
  EXPECT_TRUE(test.status->text().endsWith(" ms)"));
}

TEST_F(WindowTest, ReturnInTheKeyFieldStoresTheKeyAsSaveKeyDoes) {
  QuorvanePreferences prefs;
  prefs.ai.enabled = true;
  open(prefs);
  home().tabs().setCurrentIndex(4);
  auto& tab = home().aiEngine();
  tab.apiKey->setFocus();
  // Typed one character at a time, with a space at each end; what is stored later must be without
  // them.
  for (QChar c : QStringLiteral(" sk-test ")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(tab.apiKey, &press);
  }
  EXPECT_EQ(services.apiKey(AIAPIProvider::deepseek), "");  // typing alone stores nothing
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(tab.apiKey, &enter);
  EXPECT_EQ(services.apiKey(AIAPIProvider::deepseek), "sk-test");
  // clear() changes the text from code, which QLineEdit does not report as an edit by the user, so
  // the model's input is emptied separately.
  tab.apiKey->clear();
  vm().setAPIKeyInput("");
  // Saving an empty field removes the stored key, so reading it gives an empty text.
  tab.saveKey->click();
  EXPECT_EQ(services.apiKey(AIAPIProvider::deepseek), "");
}

TEST_F(WindowTest, TemplatesTabListsTheFolderOrSaysItIsEmpty) {
  open();
  home().tabs().setCurrentIndex(5);
  auto& tab = home().templates();
  EXPECT_TRUE(tab.emptyNote->isVisibleTo(window.get()));
  EXPECT_EQ(tab.emptyText->text(), "No custom templates yet");
  fs::create_directories(environment.sharedFolder() / "Templates");
  std::ofstream(environment.sharedFolder() / "Templates" / "Report.docx") << "x";
  std::ofstream(environment.sharedFolder() / "Templates" / ".hidden") << "x";
  // The folder was filled behind the model's back, and this call makes it read the folder again.
  vm().refreshTemplates();
  EXPECT_FALSE(tab.emptyNote->isVisibleTo(window.get()));
  // Two files were written but one name starts with a dot, and such files are not listed as
  // templates.
  ASSERT_EQ(tab.list->count(), 1);
  EXPECT_EQ(tab.list->item(0)->text(), "Report.docx");
}

TEST_F(WindowTest, AFailedSaveIsShownInTheWindow) {
  open();
  fs::remove_all(environment.sharedFolder());
  // A plain file now stands where the folder was, so the save started by the next click fails.
  std::ofstream(environment.sharedFolder()) << "not a folder";
  home().general().toastHUD->box().click();
  EXPECT_TRUE(home().errorNotice().isVisibleTo(window.get()));
  EXPECT_NE(home().errorNotice().text().indexOf("could not be saved"), -1);
}

}  // namespace
}  // namespace quorvane
