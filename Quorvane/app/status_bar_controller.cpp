#include "Quorvane/app/status_bar_controller.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QSystemTrayIcon>

#include "Quorvane/app/hidden_files_toggle.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/app/tray_colors.h"
#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "shared/app_logger.h"
#include "shared/preferences_store.h"
#include "shared/raw_enum.h"

namespace quorvane {

namespace {

StatusMenuState currentState() {
  StatusMenuState state;
  state.preferences = PreferencesStore::shared().load();
  state.activeHotkeys = GlobalHotkeyManager::shared().activeHotkeys.bindings;
  state.showingHiddenFiles = HiddenFilesToggle::isShowingHiddenFiles();
  state.chinese = prefersChinese(state.preferences.language);
  return state;
}

// A StatusNotifierItem host (GNOME's AppIndicator extension, KDE, most panels) shows the item;
// Qt speaks to it when its watcher is on the session bus.
bool statusNotifierHostRunning() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

}  // namespace

QIcon StatusBarController::trayIcon() {
  // A notifier host recolours a symbolic icon it finds by name for its panel; an X11 tray
  // that names its colour gets the same drawing in that colour. Anywhere else the coloured
  // icon reads on light and dark panels alike.
  if (statusNotifierHostRunning() && QIcon::hasThemeIcon(QStringLiteral("quorvane-symbolic"))) {
    return QIcon::fromTheme(QStringLiteral("quorvane-symbolic"));
  }
  if (!statusNotifierHostRunning()) {
    if (auto foreground = systemTrayForeground()) return symbolicApplicationIcon(*foreground);
  }
  return applicationIcon();
}

StatusBarController& StatusBarController::shared() {
  // Lives until the process ends; its Qt objects go with the event loop (see setVisible).
  static StatusBarController* instance = new StatusBarController;
  return *instance;
}

StatusBarController::StatusBarController() = default;

StatusBarController::~StatusBarController() = default;

void StatusBarController::setVisible(bool visible) {
  if (!visible) {
    if (statusItem_) delete statusItem_.data();
    menu_.reset();
    shownItems_.clear();
    return;
  }
  if (!statusItem_) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !loggedMissingTray_) {
      loggedMissingTray_ = true;
      appLogger().notice(
          "The desktop shows no system tray; the menu is not visible, the hot keys and the "
          "file manager's menu still work");
    }
    // Parented to the application and released when its loop ends, so no tray object
    // outlives the connection to the display.
    statusItem_ = new QSystemTrayIcon(trayIcon(), qApp);
    statusItem_->setToolTip(QStringLiteral("Quorvane"));
    if (!releasesOnQuit_) {
      releasesOnQuit_ = true;
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [this] { setVisible(false); });
    }
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
      if (onMenuWillOpen) onMenuWillOpen();
      refreshMenu(false);
    });
    // A left click opens the menu too, as the item's only purpose is its menu.
    QObject::connect(statusItem_, &QSystemTrayIcon::activated, statusItem_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
                     });
    statusItem_->setContextMenu(menu_.get());
    statusItem_->show();
  } else {
    // The panel may have changed colour or host since the item was made.
    statusItem_->setIcon(trayIcon());
  }
  rebuildMenu();
}

void StatusBarController::rebuildMenu() { refreshMenu(true); }

void StatusBarController::refreshMenu(bool force) {
  if (!statusItem_ || !menu_) return;
  auto items = snapshot ? snapshot() : currentState();
  std::vector<StatusMenuItem> built = buildStatusMenu(items);
  if (!force && built == shownItems_) return;
  // The old items go later: this may run inside one of their own triggered handlers (the
  // hidden-files switch rebuilds the menu when it succeeds).
  for (QAction* old : menu_->actions()) {
    menu_->removeAction(old);
    if (old->parent() == menu_.get()) old->deleteLater();
  }
  for (QMenu* old : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  fill(*menu_, built);
  shownItems_ = std::move(built);
}

void StatusBarController::fill(QMenu& menu, const std::vector<StatusMenuItem>& items) {
  for (const auto& item : items) {
    // A single "&" would mark a mnemonic ("Capture & Annotate").
    const QString title = QString::fromStdString(item.title).replace('&', QStringLiteral("&&"));
    switch (item.kind) {
      case StatusMenuItem::Kind::separator:
        menu.addSeparator();
        break;
      case StatusMenuItem::Kind::submenu:
        fill(*menu.addMenu(title), item.children);
        break;
      case StatusMenuItem::Kind::action: {
        if (item.command == StatusMenuCommand::window) {
          if (auto arrange = fromRawValue<WindowArrangeAction>(item.representedObject)) {
            windowMenuItem(menu, title, *arrange);
          }
          break;
        }
        QAction* action = menu.addAction(title);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        if (!item.keyEquivalent.empty()) {
          const int key = item.keyEquivalent == "," ? Qt::Key_Comma : Qt::Key_Q;
          action->setShortcut(QKeySequence(Qt::CTRL | key));
          action->setShortcutContext(Qt::WidgetShortcut);
        }
        const StatusMenuCommand command = *item.command;
        QObject::connect(action, &QAction::triggered, action, [this, command] {
          perform(command, {});
        });
        break;
      }
    }
  }
}

QAction* StatusBarController::windowMenuItem(QMenu& menu, const QString& title,
                                             WindowArrangeAction arrange) {
  QAction* action = menu.addAction(title);
  action->setData(QString::fromUtf8(rawValue(arrange).data(), rawValue(arrange).size()));
  QObject::connect(action, &QAction::triggered, action,
                   [this, action] { triggerWindow(action->data()); });
  return action;
}

void StatusBarController::perform(StatusMenuCommand command, const QVariant& representedObject) {
  switch (command) {
    case StatusMenuCommand::freeze: return triggerFreeze();
    case StatusMenuCommand::ocr: return triggerOCR();
    case StatusMenuCommand::translate: return triggerTranslate();
    case StatusMenuCommand::selectionTranslate: return triggerSelTranslate();
    case StatusMenuCommand::selectionAI: return triggerSelAI();
    case StatusMenuCommand::window: return triggerWindow(representedObject);
    case StatusMenuCommand::toggleHidden: return triggerHidden();
    case StatusMenuCommand::preferences: return triggerPrefs();
    case StatusMenuCommand::quit: return triggerQuit();
  }
}

void StatusBarController::triggerFreeze() {
  if (onCapture) onCapture(CaptureLaunchMode::freeze);
}
void StatusBarController::triggerOCR() {
  if (onCapture) onCapture(CaptureLaunchMode::ocr);
}
void StatusBarController::triggerTranslate() {
  if (onCapture) onCapture(CaptureLaunchMode::translate);
}
void StatusBarController::triggerSelTranslate() {
  if (onSelectionTranslate) onSelectionTranslate();
}
void StatusBarController::triggerSelAI() {
  if (onSelectionAI) onSelectionAI();
}
void StatusBarController::triggerHidden() {
  if (onToggleHidden) onToggleHidden();
}
void StatusBarController::triggerPrefs() {
  if (onOpenPreferences) onOpenPreferences();
}
void StatusBarController::triggerQuit() {
  if (onQuit) onQuit();
}

void StatusBarController::triggerWindow(const QVariant& representedObject) {
  if (representedObject.typeId() != QMetaType::QString || !onWindowAction) return;
  const std::string raw = representedObject.toString().toStdString();
  if (auto action = fromRawValue<WindowArrangeAction>(raw)) onWindowAction(*action);
}

}  // namespace quorvane
