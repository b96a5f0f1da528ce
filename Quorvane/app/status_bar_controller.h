#pragma once

#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

#include "Quorvane/app/status_menu.h"
#include "shared/quorvane_action.h"

class QAction;
class QMenu;
class QString;
class QVariant;

namespace quorvane {

// The tray item and its menu. Every item calls one of the callbacks the delegate installs once
// at launch; the controller knows nothing of the features. GUI thread only.
class StatusBarController {
 public:
  static StatusBarController& shared();

  std::function<void(CaptureLaunchMode)> onCapture;
  std::function<void()> onSelectionTranslate;
  std::function<void()> onSelectionAI;
  std::function<void(WindowArrangeAction)> onWindowAction;
  std::function<void()> onToggleHidden;
  std::function<void()> onOpenPreferences;
  std::function<void()> onQuit;
  // The menu is about to open (before any of its items can be chosen).
  std::function<void()> onMenuWillOpen;

  // What the menu is built from; when empty, the preferences file, the shortcuts the hotkey
  // manager registered, Files' hidden-files setting and the language rule.
  std::function<StatusMenuState()> snapshot;

  // Shows or removes the tray item; showing also rebuilds the menu. Without a tray on the
  // desktop the item is kept (a tray may appear later) and the fact is logged once.
  void setVisible(bool visible);
  // Builds the menu again from a fresh snapshot; nothing while there is no tray item. The
  // menu is also brought up to date each time it opens.
  void rebuildMenu();
  // An item that calls onWindowAction with `action`, carried as its raw value.
  QAction* windowMenuItem(QMenu& menu, const QString& title, WindowArrangeAction action);

  // The items' actions; each does nothing while its callback is empty.
  void triggerFreeze();
  void triggerOCR();
  void triggerTranslate();
  void triggerSelTranslate();
  void triggerSelAI();
  void triggerHidden();
  void triggerPrefs();
  void triggerQuit();
  // Anything but a WindowArrangeAction raw value is ignored.
  void triggerWindow(const QVariant& representedObject);

  // The application's own icon for the tray: never empty, never a drawn placeholder.
  static QIcon trayIcon();

  QSystemTrayIcon* statusItem() const { return statusItem_; }
  QMenu* menu() const { return menu_.get(); }

 private:
  StatusBarController();
  ~StatusBarController();

  void refreshMenu(bool force);
  void fill(QMenu& menu, const std::vector<StatusMenuItem>& items);
  void perform(StatusMenuCommand command, const QVariant& representedObject);

  QPointer<QSystemTrayIcon> statusItem_;
  std::unique_ptr<QMenu> menu_;
  std::vector<StatusMenuItem> shownItems_;
  bool loggedMissingTray_ = false;
  bool releasesOnQuit_ = false;
};

}  // namespace quorvane
