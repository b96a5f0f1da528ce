/*
 * Checks the tray icon and its menu at two levels. StatusBarTest drives the shared controller with
 * a snapshot the test can change and callbacks that write into a list, so it sees how state
 * becomes Qt actions and which callback an action reaches. TrayToDelegate lets the delegate do the
 * wiring and looks for the effects in the log, the controllers, the settings and the toast. The
 * controller is a singleton that outlives each fixture, so both hide it at the end, and
 * StatusBarTest also takes its callbacks away. The last test looks at the pixels of the icons.
 */
#include "Quorvane/app/status_bar_controller.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdlib>

#include "Quorvane/ui/system_symbols.h"
#include "shared/hotkey_id.h"
#include "shared/preferences_store.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/files_settings.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

using Calls = std::vector<std::string>;

// Events are handled while waiting, which a plain sleep would not do, so popups and timers can
// proceed. The time is checked before each pass, so settle(0) handles no events at all.
void settle(int milliseconds = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The one controller, with a snapshot the test controls and callbacks that record.
class StatusBarTest : public ::testing::Test {
 protected:
  // The active hotkeys are taken from the preferences, as if every requested binding had been
  // registered. The menu titles then carry their shortcuts, such as "(Alt+S)".
  void SetUp() override {
    state_.preferences.ai.enabled = true;
    for (auto name : hotkeyNames) {
      if (auto b = state_.preferences.effectiveBinding(name)) state_.activeHotkeys[std::string(name)] = *b;
    }
    auto& c = controller();
    // The snapshot returns a copy of state_ at the time of the call, so a test changes the menu by
    // changing state_ before the next rebuild or opening.
    c.snapshot = [this] { return state_; };
    c.onCapture = [this](CaptureLaunchMode m) { calls_.push_back("capture " + std::string(rawValue(m))); };
    c.onSelectionTranslate = [this] { calls_.push_back("selection translate"); };
    c.onSelectionAI = [this] { calls_.push_back("selection AI"); };
    c.onWindowAction = [this](WindowArrangeAction a) { calls_.push_back("window " + std::string(rawValue(a))); };
    c.onToggleHidden = [this] { calls_.push_back("hidden"); };
    c.onOpenPreferences = [this] { calls_.push_back("preferences"); };
    c.onQuit = [this] { calls_.push_back("quit"); };
  }
  // The callbacks and the snapshot hold a pointer to this fixture. They must be gone before it is
  // destroyed, because the shared controller lives on into the next test. The item is hidden
  // first, while the snapshot can still be called.
  void TearDown() override {
    controller().setVisible(false);
    controller().snapshot = nullptr;
    clearCallbacks();
  }
  static void clearCallbacks() {
    auto& c = controller();
    c.onCapture = nullptr;
    c.onSelectionTranslate = c.onSelectionAI = c.onToggleHidden = c.onOpenPreferences = c.onQuit =
        nullptr;
    c.onWindowAction = nullptr;
  }
  static StatusBarController& controller() { return StatusBarController::shared(); }

  // Every action with a title, depth first, as it stands in the menu.
  static std::vector<QAction*> leafActions(QMenu* menu) {
    std::vector<QAction*> leaves;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      // An entry with a submenu is not a command itself, so its items take its place and the list
      // keeps the order seen on screen.
      if (action->menu()) {
        auto inner = leafActions(action->menu());
        leaves.insert(leaves.end(), inner.begin(), inner.end());
      } else {
        leaves.push_back(action);
      }
    }
    return leaves;
  }

  // Titles may end in a shortcut or an ellipsis, so only their start is compared. Submenus are not
  // searched; a caller passes the submenu itself.
  static QAction* actionTitled(QMenu* menu, const QString& prefix) {
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(prefix)) return action;
    }
    return nullptr;
  }

  StatusMenuState state_;
  Calls calls_;
};

TEST_F(StatusBarTest, EveryItemReachesItsCallback) {
  controller().setVisible(true);
  ASSERT_NE(controller().statusItem(), nullptr);
  ASSERT_NE(controller().menu(), nullptr);
  EXPECT_EQ(controller().statusItem()->contextMenu(), controller().menu());
  EXPECT_EQ(controller().statusItem()->toolTip(), "Quorvane");

  // Triggering in menu order makes the expected list check the order as well as the wiring. Quit
  // is among them and only adds a word to calls_ here.
  for (QAction* action : leafActions(controller().menu())) action->trigger();
  EXPECT_EQ(calls_, (Calls{"capture freeze", "capture ocr", "selection translate",
                           "capture translate", "selection AI", "window left", "window right",
                           "window left-two-thirds", "window right-one-third", "window top-left",
                           "window top-right", "window bottom-left", "window bottom-right",
                           "window next-display", "window tile-h", "window tile-v",
                           "window tile-smart", "window undo", "hidden", "preferences", "quit"}));
}

TEST_F(StatusBarTest, QtMenuMirrorsTheModel) {
  // This has to be set before the item is shown, since the menu is built from the snapshot at that
  // point.
  state_.showingHiddenFiles = true;
  controller().setVisible(true);
  QMenu* menu = controller().menu();
  const auto actions = menu->actions();
  // Nine entries and four separators, at 2, 5, 7 and 10. The indexes used below depend on this
  // layout.
  ASSERT_EQ(actions.size(), 13);
  // "&" is doubled so it is not taken for a mnemonic.
  EXPECT_EQ(actions[0]->text(), "Freeze Capture && Annotate (Alt+S)");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_TRUE(actions[7]->isSeparator());
  ASSERT_NE(actions[8]->menu(), nullptr);
  EXPECT_EQ(actions[8]->text(), "Arrange Windows");
  EXPECT_EQ(actions[9]->text(), "Hide Hidden Files\u2026");
  EXPECT_TRUE(actions[9]->isCheckable());
  EXPECT_TRUE(actions[9]->isChecked());
  EXPECT_EQ(actions[11]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(actions[12]->text(), "Quit Quorvane");
  EXPECT_EQ(actions[12]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* arrange = actions[8]->menu();
  QAction* quarter = actionTitled(arrange, "Quarter Screen");
  ASSERT_NE(quarter, nullptr);
  ASSERT_NE(quarter->menu(), nullptr);
  EXPECT_EQ(quarter->menu()->actions().size(), 4);
  // The raw value travels in the action's data, and it is what triggerWindow turns back into a
  // window action.
  EXPECT_EQ(actionTitled(arrange, "Left Half")->data().toString(), "left");
}

TEST_F(StatusBarTest, WindowItemsTakeOnlyArrangeRawValues) {
  // The object must be a string holding a raw value. "leftHalf" is a string but not a raw value,
  // and the byte array spells a valid one but has the wrong type, so neither reaches the callback.
  struct Case {
    QVariant object;
    Calls expected;
  };
  const Case cases[] = {
      {QVariant(QStringLiteral("tile-smart")), {"window tile-smart"}},
      {QVariant(QStringLiteral("maximize")), {"window maximize"}},
      {QVariant(QStringLiteral("leftHalf")), {}},
      {QVariant(QStringLiteral("")), {}},
      {QVariant(), {}},
      {QVariant(7), {}},
      {QVariant(QByteArray("left")), {}},
  };
  for (const auto& c : cases) {
    calls_.clear();
    controller().triggerWindow(c.object);
    EXPECT_EQ(calls_, c.expected) << c.object.toString().toStdString();
  }
}

TEST_F(StatusBarTest, EmptyCallbacksDoNothing) {
  // Calling an empty std::function throws, so the controller has to test each callback before
  // using it.
  clearCallbacks();
  controller().setVisible(true);
  for (QAction* action : leafActions(controller().menu())) action->trigger();
  controller().triggerWindow(QStringLiteral("left"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StatusBarTest, MenuIsBroughtUpToDateWhenItOpens) {
  controller().setVisible(true);
  QMenu* menu = controller().menu();
  EXPECT_NE(actionTitled(menu, "Show Hidden Files"), nullptr);

  // Changed in Files, and the language switched, after the last rebuild.
  state_.showingHiddenFiles = true;
  state_.chinese = true;
  // Qt announces a menu just before showing it, which gives the controller its chance to read the
  // snapshot again. No setVisible or rebuildMenu call comes in between.
  menu->popup(QPoint(20, 20));
  settle();
  // The action is looked up again by its new title, as a pointer taken before the popup might
  // belong to an action that has been replaced.
  EXPECT_NE(actionTitled(menu, QStringLiteral("关闭隐藏文件显示")), nullptr);
  EXPECT_TRUE(actionTitled(menu, QStringLiteral("关闭隐藏文件显示"))->isChecked());
  menu->hide();
}

TEST_F(StatusBarTest, HidingRemovesTheItemAndShowingBuildsAFreshOne) {
  // Rebuilding while the item is hidden must not bring it into being.
  controller().rebuildMenu();
  EXPECT_EQ(controller().statusItem(), nullptr);

  controller().setVisible(true);
  // QPointer turns null when its object is deleted, which tells a destroyed icon from one that is
  // merely hidden.
  QPointer<QSystemTrayIcon> first = controller().statusItem();
  controller().setVisible(false);
  // With 0 no event is handled, so the icon has to be gone already when setVisible(false) returns.
  settle(0);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(controller().statusItem(), nullptr);
  EXPECT_EQ(controller().menu(), nullptr);

  state_.preferences.ai.enabled = false;
  controller().setVisible(true);
  ASSERT_NE(controller().menu(), nullptr);
  EXPECT_EQ(actionTitled(controller().menu(), "Explain Selected Text"), nullptr);
  // Without AI the menu loses that item and one separator, so 13 entries become 11.
  EXPECT_EQ(controller().menu()->actions().size(), 11);
}

// Pops the menu up with both submenus open; with QUORVANE_MENU_SCREENSHOT set, the screen is
// saved there (run it on the xcb platform to see the real thing).
TEST_F(StatusBarTest, PopsUpWithItsSubmenus) {
  controller().setVisible(true);
  QMenu* menu = controller().menu();
  menu->popup(QPoint(40, 40));
  settle(200);
  ASSERT_TRUE(menu->isVisible());

  // The Right key opens the submenu of the active action, as it would for a user at the keyboard.
  // The wait then lets it appear before the caller checks that it is visible.
  auto openSubmenu = [](QMenu* parent, QAction* action) {
    parent->setActiveAction(action);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(parent, &right);
    settle(300);
    return action->menu();
  };
  QMenu* arrange = openSubmenu(menu, actionTitled(menu, "Arrange Windows"));
  ASSERT_NE(arrange, nullptr);
  EXPECT_TRUE(arrange->isVisible());
  QMenu* quarter = openSubmenu(arrange, actionTitled(arrange, "Quarter Screen"));
  ASSERT_NE(quarter, nullptr);
  EXPECT_TRUE(quarter->isVisible());

  if (const char* target = std::getenv("QUORVANE_MENU_SCREENSHOT")) {
    // The three menus may lie side by side, so the picture covers the rectangle around all of them
    // plus 10 pixels on each side. An area 300 wide at x 40 is grabbed from x 30 with a width of
    // 320.
    const QRect area = menu->geometry().united(arrange->geometry()).united(quarter->geometry());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x() - 10, area.y() - 10, area.width() + 20, area.height() + 20);
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(target)));
  }
  menu->hide();
}

// What the delegate must find in place: a private home, Files' setting, the language.
struct TrayEnvironment {
  testing::IsolatedEnvironment env;
  testing::FilesSettings files;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::LogCapture log;
};

// The menu as the application wires it: every item reaches the delegate's door for it.
struct TrayToDelegate : TrayEnvironment, testing::DelegateHarness, ::testing::Test {
  // Base classes are built in the order listed, so the private home, the Files setting and the
  // language are in place before the harness makes its delegate. AI is switched on and saved
  // before the menu appears, because its item is left out otherwise.
  TrayToDelegate() {
    prefs.ai.enabled = true;
    EXPECT_TRUE(PreferencesStore::shared().save(prefs).has_value());
    delegate->wireStatusBar();
    StatusBarController::shared().setVisible(true);
  }
  // This body runs before the bases are destroyed, so the menu goes away while the delegate behind
  // its callbacks still exists.
  ~TrayToDelegate() override { StatusBarController::shared().setVisible(false); }

  // The search goes depth first and returns the first match. An entry's own title is compared
  // before its submenu is entered, so a prefix fitting both finds the outer one.
  QAction* item(QMenu* menu, const QString& prefix) {
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(prefix)) return action;
      if (action->menu()) {
        if (QAction* inner = item(action->menu(), prefix)) return inner;
      }
    }
    return nullptr;
  }
  QAction* item(const QString& prefix) { return item(StatusBarController::shared().menu(), prefix); }
};

TEST_F(TrayToDelegate, EveryItemReachesItsDoor) {
  ASSERT_NE(StatusBarController::shared().menu(), nullptr);
  struct Case {
    const char* item;
    std::function<bool()> reached;
  };
  // Capture and window items are recognised by their log line, the others by the controller or
  // window they create. The closing bracket in "(left)" keeps it from matching
  // "(left-two-thirds)".
  const Case cases[] = {
      {"Freeze Capture", [&] { return log.contains("Screen capture (freeze)"); }},
      {"Extract On-Screen Text", [&] { return log.contains("Screen capture (ocr)"); }},
      {"Translate Screen Region", [&] { return log.contains("Screen capture (translate)"); }},
      {"Translate Selected Text", [&] { return delegate->translateControllers.size() == 1; }},
      {"Explain Selected Text with AI", [&] { return delegate->aiResultControllers.size() == 1; }},
      {"Left Half", [&] { return log.contains("Window arrangement (left)"); }},
      {"Top Right", [&] { return log.contains("Window arrangement (top-right)"); }},
      {"Smart Tile", [&] { return log.contains("Window arrangement (tile-smart)"); }},
      {"Undo Arrange", [&] { return log.contains("Window arrangement (undo)"); }},
      {"Preferences", [&] { return static_cast<bool>(delegate->preferencesWindow); }},
  };
  for (const auto& c : cases) {
    QAction* action = item(QString::fromUtf8(c.item));
    ASSERT_NE(action, nullptr) << c.item;
    action->trigger();
    // The effect may come only after further events, so it is polled. The log is not emptied
    // between cases, which works because each case waits for a text of its own.
    EXPECT_TRUE(testing::waitUntil(c.reached)) << c.item;
  }
}

TEST_F(TrayToDelegate, HiddenFilesItemSwitchesAndTheCheckMarkFollows) {
  ASSERT_NE(item("Show Hidden Files"), nullptr);
  EXPECT_FALSE(item("Show Hidden Files")->isChecked());
  // Answer the confirmation with its second button.
  QString message;
  QTimer answer;
  // The trigger below does not return until the confirmation is answered, so the answer has to
  // come from a timer running in the dialog's own event loop. A tick that finds no message box
  // does nothing and leaves it to the next one, 20 ms later.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    message = box->text();
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == "Toggle") button->click();
    }
  });
  answer.start(20);
  item("Show Hidden Files")->trigger();
  // The timer is stopped once the dialog is closed, so it cannot answer another box later in the
  // test.
  answer.stop();

  EXPECT_EQ(message, "Toggle Hidden Files in Files?");
  EXPECT_TRUE(files.showHidden());
  // The switch has to reach the Files setting, the shared state file and the menu, and each is
  // checked separately.
  EXPECT_EQ(testing::readFile(env.sharedFolder() / "hidden_files_state"), "1");
  QAction* hide = item("Hide Hidden Files");
  ASSERT_NE(hide, nullptr);
  EXPECT_TRUE(hide->isChecked());
  ASSERT_TRUE(toast.panel());
  EXPECT_EQ(toast.panel()->titleText(), "Hidden Files Setting Updated");
}

// Only pixels with an alpha above 200 count, so an icon made of faint shadow or soft edges is
// still treated as empty.
bool hasOpaquePixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 200) return true;
    }
  }
  return false;
}

TEST(TrayIcon, TheTrayIconIsTheApplicationsOwnAndNeverEmpty) {
  for (const QIcon& icon : {StatusBarController::trayIcon(), applicationIcon()}) {
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 22, 48}) EXPECT_TRUE(hasOpaquePixel(icon.pixmap(size).toImage())) << size;
  }
  // The coloured icon, not a disc: its blue tile fills the middle.
  const QImage coloured = applicationIcon().pixmap(64).toImage();
  // In the 64 pixel image this point is halfway down and near the left side, where the tile's own
  // colour is expected.
  EXPECT_EQ(coloured.pixelColor(10, 32), QColor(0x2f, 0x6f, 0xe4));

  // The single-colour variant takes the panel's colour and no other.
  for (const QColor& panel : {QColor(Qt::white), QColor(0x2e, 0x34, 0x36)}) {
    const QImage image = symbolicApplicationIcon(panel).pixmap(22).toImage();
    // Without this check an empty image would pass, because the loop below would find nothing to
    // compare.
    ASSERT_TRUE(hasOpaquePixel(image));
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Partly transparent edge pixels are left out, and every fully opaque one must have
        // exactly the panel's colour.
        if (c.alpha() == 255) {
          EXPECT_EQ(c.rgb(), panel.rgb());
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
