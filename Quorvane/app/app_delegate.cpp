/*
 * Starts the application, carries out its background rules and puts up its shared windows, alerts
 * and toasts. AppLifecycle decides when to leave or step back; the delegate, as its host, supplies
 * the facts and performs the policy changes and the quit. Closing windows, error alerts and toasts
 * all lead to returnToBackground(), so a window must be off its list, or the preferences pointer
 * cleared, before that call. Callbacks that can outlive the delegate hold it through a QPointer
 * and check it first. Slow start-up work runs on low-priority threads that are joined when the
 * delegate is destroyed.
 */
#include "Quorvane/app/app_delegate.h"

#include "Quorvane/ui/qt_translations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPushButton>
#include <chrono>

#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/ai/scratch_folders.h"
#include "Quorvane/ai/tool_path.h"
#include "Quorvane/ui/activation.h"
#include "Quorvane/ui/alert_box.h"
#include "Quorvane/ui/app_preferences.h"
#include "Quorvane/app/clipboard_guard.h"
#include "Quorvane/app/hidden_files_toggle.h"
#include "Quorvane/app/installed_tools.h"
#include "Quorvane/app/preferences_window.h"
#include "Quorvane/ui/qt_scheduler.h"
#include "Quorvane/app/status_bar_controller.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/ui/window_placement.h"
#include "Quorvane/capture/freeze_capture_controller.h"
#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "Quorvane/textrecognition/text_recognition.h"
#include "platform/process/memory.h"
#include "platform/process/thread_priority.h"
#include "shared/ipc_auth_token.h"
#include "shared/localization.h"
#include "shared/support_folders.h"

namespace quorvane {
namespace {

constexpr std::chrono::milliseconds kSymbolPrewarmDelay{1000};
// Leaves the event loop time to carry out pending deletions first; memory still held by a closing
// window could not be given back.
constexpr std::chrono::milliseconds kReturnMemoryDelay{1000};

// What a desktop without a global menu bar keeps of the main menu: Ctrl+W closes the active
// window, Ctrl+Q quits. Editing shortcuts are the widgets' own.
class MainMenuShortcuts final : public QObject {
 public:
  explicit MainMenuShortcuts(std::function<void()> quit) : quit_(std::move(quit)) {}

 protected:
  // Installed on the application, so it sees key presses meant for any object. Returning true
  // swallows the key; false lets it travel on to its widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be Ctrl exactly, so Ctrl+Shift+Q passes through. Ignoring auto-repeat
    // keeps a held Ctrl+W from closing one window after another.
    if (key->modifiers() != Qt::ControlModifier || key->isAutoRepeat()) return false;
    if (key->key() == Qt::Key_Q) {
      quit_();
      return true;
    }
    if (key->key() == Qt::Key_W) {
      // Without an active window Ctrl+W is not consumed.
      if (QWidget* window = QApplication::activeWindow()) {
        window->close();
        return true;
      }
    }
    return false;
  }

 private:
  std::function<void()> quit_;
};

}  // namespace

ZandrellAppDelegate::ZandrellAppDelegate() : ZandrellAppDelegate(Environment{}) {}

// Each empty member of the environment falls back to the real service, except chooseSaveLocation,
// which is stored as given and may stay empty.
ZandrellAppDelegate::ZandrellAppDelegate(Environment environment)
    : preferences_(environment.preferences ? std::move(environment.preferences)
                                           : std::function<QuorvanePreferences()>(currentPreferences)),
      terminate_(environment.terminate ? std::move(environment.terminate)
                                       : std::function<void()>([] { QCoreApplication::quit(); })),
      chooseSaveLocation_(std::move(environment.chooseSaveLocation)),
      toast_(environment.toast ? environment.toast : &ToastHUD::shared()),
      scheduler_(environment.scheduler ? *environment.scheduler : QtScheduler::main()) {
  // LifecycleHost is a private base, so the conversion has to happen here, inside the class;
  // make_unique could not do it.
  LifecycleHost& host = *this;
  lifecycle_ = std::make_unique<AppLifecycle>(host, scheduler_);
  QPointer<ZandrellAppDelegate> self(this);
  // Created after the lifecycle, which its callback uses.
  clipboard_ = std::make_unique<ClipboardGuard>([self] {
    if (self) self->lifecycle_->clipboardReleased();
  });
  // Every notice that ends reaches the background rule, also one nobody waits for.
  toast_->setDismissalObserver([self] {
    if (self) self->returnToBackground();
  });
}

ZandrellAppDelegate::~ZandrellAppDelegate() {
  // The toast can be the shared one and outlive this object, so it must not keep the observer.
  toast_->setDismissalObserver(nullptr);
  if (mainMenu_) qApp->removeEventFilter(mainMenu_.get());
  // A QPointer does not own its window, so one that is still open is deleted by hand. Deleting
  // null does nothing.
  delete preferencesWindow.data();
}

void ZandrellAppDelegate::applicationWillFinishLaunching(bool loginItem, bool forRequest) {
  // Both facts are recorded ahead of the launch presentation, which
  // applicationDidFinishLaunching() schedules as its last step.
  lifecycle_->setLaunchedAsLoginItem(loginItem);
  lifecycle_->setLaunchedForRequest(forRequest);
}

void ZandrellAppDelegate::applicationDidFinishLaunching() {
  // Each step handles its own failures; the sequence never stops early.
  ensureSupportFolders();
  IPCAuthToken::shared().loadOrCreate();
  HiddenFilesToggle::writeState();

  // Threads of their own: a lowered priority would stay with a shared pool thread, and with
  // every flow that later runs on it.
  const QuorvanePreferences prefs = preferences();
  // Each task gives back what it freed: the tray waits idle for hours after them.
  startupTasks_.push_back(startLowPriorityThread(ThreadPriority::utility, [customApps = prefs.customApps] {
    refreshInstalledTools(supportFileURL("external_tools.json"), supportFileURL("icons"), customApps);
    returnFreedMemory();
  }));
  // Only the local command-line mode starts tools through this path. Finding it can block for the
  // login shell's deadline, 3 seconds by default, so it is computed ahead of the first request.
  if (prefs.ai.enabled && prefs.ai.mode == AIEngineMode::localCLI) prewarmToolPATH();
  // Reference folders of Codex drafts from earlier days are no longer read; a local tool's
  // scratch folder that no run holds was left by an instance that ended abruptly.
  startupTasks_.push_back(startLowPriorityThread(ThreadPriority::background, [] {
    // The error_code form does not throw for a missing temporary folder; an exception leaving a
    // thread would end the process.
    std::error_code ec;
    auto temporary = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    sweepCodexFolders(temporary, std::chrono::hours(24));
    sweepScratchFolders(temporary, kLocalCLIFolderPrefix, std::chrono::hours(24), ScratchUse::locked);
    returnFreedMemory();
  }));
  QPointer<ZandrellAppDelegate> self(this);
  scheduler_.after(kSymbolPrewarmDelay, [self] {
    if (!self) return;
    // The thread is kept in the list because a discarded jthread joins in its destructor, which
    // would make the GUI thread wait for the work.
    self->startupTasks_.push_back(
        startLowPriorityThread(ThreadPriority::background, [] {
          FreezeCaptureController::prewarmToolbarSymbols();
          returnFreedMemory();
        }));
  });

  installMainMenu();
  wireStatusBar();
  const QuorvanePreferences current = preferences();
  // The tray menu shows only shortcuts that are registered, so it follows every change.
  QObject::connect(&GlobalHotkeyManager::shared(), &GlobalHotkeyManager::activeHotkeysChanged, this,
                   [] { StatusBarController::shared().rebuildMenu(); });
  // Registered after the connection above, so a change signalled during this first registration
  // already rebuilds the menu.
  GlobalHotkeyManager::shared().registerHotkeys(current, [self](HotkeyID id) {
    if (self) self->handleHotkey(id);
  });
  StatusBarController::shared().setVisible(current.menuBarResident);
  lifecycle_->scheduleLaunchPresentation();
}

bool ZandrellAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  lifecycle_->reopen(hasVisibleWindows);
  return true;
}

bool ZandrellAppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
  return lifecycle_->shouldTerminateAfterLastWindowClosed();
}

// Only the preferences window is handled here; null or any other window is ignored. Feature
// windows leave through removeClosedController().
void ZandrellAppDelegate::windowWillClose(QWidget* window) {
  if (!window || window != preferencesWindow) return;
  // The call comes from the window's own closing, so deleting it at once would destroy an object
  // whose code is still running.
  window->deleteLater();
  // Cleared before the checks below, or a window still visible while closing would count as open.
  // It also makes the next showPreferences() build a new one.
  preferencesWindow = nullptr;
  // A resident application with nothing else open just steps back to the accessory policy; in all
  // other cases the lifecycle's rule decides.
  if (isResident(preferences()) && !hasOpenWindows()) {
    setActivationPolicy(ActivationPolicy::accessory);
  } else {
    returnToBackground();
  }
}

void ZandrellAppDelegate::returnToBackground() {
  lifecycle_->returnToBackground();
  // The lifecycle hears of every call, but memory is returned only when nothing is open, as open
  // windows would soon need the cached pixmaps again.
  if (hasOpenWindows()) return;
  // Once the closed windows are deleted, what they and their work held goes back to the system,
  // the style's cached pixmaps with it (drawn again when a window next needs them).
  scheduler_.after(kReturnMemoryDelay, [] {
    QPixmapCache::clear();
    returnFreedMemory();
  });
}

bool ZandrellAppDelegate::hasOpenWindows() const {
  // The preferences window counts only while visible, whereas a listed controller counts whether
  // or not its window is showing.
  if (preferencesWindow && preferencesWindow->isVisible()) return true;
  for (const ControllerList* list : {&newFileControllers, &inspectorControllers, &ocrControllers,
                                     &pinnedPanels, &translateControllers, &aiResultControllers,
                                     &aiRenameControllers}) {
    if (!list->empty()) return true;
  }
  // A capture on screen, or one waiting for a menu to go.
  if (FreezeCaptureController::shared().isActive()) return true;
  // An alert or a file chooser is open too: quitting under it would pull it from the user.
  return QApplication::activeModalWidget() != nullptr;
}

void ZandrellAppDelegate::idleExitCheck() { lifecycle_->idleExitCheck(); }

void ZandrellAppDelegate::showPreferences() {
  logger.info("Showing the preferences");
  // Cancelled first, so that an exit already pending cannot fire while the window is being brought
  // up.
  lifecycle_->cancelIdleExit();
  setActivationPolicy(ActivationPolicy::regular);
  QPointer<ZandrellAppDelegate> self(this);
  // An existing window is reused, so there is at most one, and asking again just centres and
  // activates it.
  if (!preferencesWindow) {
    auto* window = new PreferencesWindow(
        [self](const QuorvanePreferences& saved) {
          if (self) self->applyPreferencesChange(saved);
        },
        [self](QWidget* closing) {
          if (self) self->windowWillClose(closing);
        });
    centerOnMouseScreen(*window);
    preferencesWindow = window;
  }
  centerOnMouseScreen(*preferencesWindow);
  activateWindow(*preferencesWindow);
}

// Works from the saved values passed in, without reading the preferences again. Hotkeys are
// registered anew as a whole, with the same handler as at launch.
void ZandrellAppDelegate::applyPreferencesChange(const QuorvanePreferences& saved) {
  applyQtTranslations();
  QPointer<ZandrellAppDelegate> self(this);
  GlobalHotkeyManager::shared().registerHotkeys(saved, [self](HotkeyID id) {
    if (self) self->handleHotkey(id);
  });
  StatusBarController::shared().setVisible(saved.menuBarResident);
}

void ZandrellAppDelegate::removeClosedController(QObject* controller, ControllerList& list) {
  // Removed first: returnToBackground() asks hasOpenWindows(), which would otherwise still count
  // this controller.
  list.remove(controller);
  returnToBackground();
}

// Blocks in a nested event loop until the user answers. True means retry was clicked; Cancel and
// Escape give false. It does not return to the background, so that is left to the caller.
bool ZandrellAppDelegate::showRetryAlert(const std::string& title, const std::string& errorDescription,
                                         const std::string& retryTitle) {
  setActivationPolicy(ActivationPolicy::regular);
  QMessageBox box;
  prepareAlert(box, AlertStyle::warning, title, errorDescription);
  QPushButton* retry = box.addButton(QString::fromStdString(retryTitle), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QString::fromStdString(localized("取消", "Cancel")),
                                      QMessageBox::RejectRole);
  box.setDefaultButton(retry);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == retry;
}

void ZandrellAppDelegate::installMainMenu() {
  // A second call keeps the filter already installed.
  if (mainMenu_) return;
  QPointer<ZandrellAppDelegate> self(this);
  mainMenu_ = std::make_unique<MainMenuShortcuts>([self] {
    if (self) self->terminate_();
  });
  qApp->installEventFilter(mainMenu_.get());
}

void ZandrellAppDelegate::showErrorAlert(const std::string& title, const std::string& message) {
  setActivationPolicy(ActivationPolicy::regular);
  QMessageBox box;
  prepareAlert(box, AlertStyle::standard, title, message);
  box.addButton(QString::fromStdString(localized("好", "OK")), QMessageBox::AcceptRole);
  box.exec();
  // Runs after exec() has returned, since an open alert is a modal widget and would count as an
  // open window.
  returnToBackground();
}

void ZandrellAppDelegate::showClosingToast(const std::string& title, std::optional<std::string> subtitle,
                                           std::string_view symbol, SystemColor tint,
                                           double durationSeconds) {
  // An exit already pending could otherwise end the application while the notice is on screen.
  lifecycle_->cancelIdleExit();
  QPointer<ZandrellAppDelegate> self(this);
  toast_->show(title, std::move(subtitle), symbol, systemColor(tint), durationSeconds, [self] {
    if (self) self->returnToBackground();
  });
}

void ZandrellAppDelegate::presentWindow(QWidget& window) {
  setActivationPolicy(ActivationPolicy::regular);
  centerOnMouseScreen(window);
  activateWindow(window);
}

// Gathered afresh at each call, so the lifecycle judges by the present state and not by an earlier
// one.
BackgroundFacts ZandrellAppDelegate::backgroundFacts() {
  return {
      .resident = isResident(preferences()),
      .hasOpenWindows = hasOpenWindows(),
      .activeBackgroundJobs = lifecycle_->activeBackgroundJobs(),
      .toastVisible = toast_->isVisible(),
  };
}

void ZandrellAppDelegate::setActivationPolicy(ActivationPolicy policy) {
  // The qualified name is needed: plain setActivationPolicy would find this member and call itself
  // without end.
  quorvane::setActivationPolicy(policy);
}

// The other half of the guard's callback: the lifecycle asks here whether the clipboard still
// needs this process and hears through clipboardReleased() when it no longer does.
bool ZandrellAppDelegate::clipboardNeedsKeeping() { return clipboard_->needsKeeping(); }

// The lifecycle's way out; it shares terminate_ with quit() and Ctrl+Q, so a replacement given in
// the environment catches all three.
void ZandrellAppDelegate::terminate() { terminate_(); }

}  // namespace quorvane
