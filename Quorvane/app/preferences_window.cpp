/*
 * Builds the preferences window and the table of functions through which its view model reaches
 * the rest of the application. standardPreferencesServices fills that table with calls to the
 * shared stores, the tool cache, the hotkey manager and the helpers here, turning their error
 * types into plain text on the way. The window hands the table to the model, puts the view on top
 * of it and reports its own closing once. Slow work such as the engine probe leaves the GUI thread
 * and posts its answer back. A relaunch has a fixed order: bus name and key grabs go first, then
 * the shell starts, then this instance quits.
 */
#include "Quorvane/app/preferences_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileDialog>
#include <QProcess>
#include <QVBoxLayout>

#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <stop_token>

#include "Quorvane/ai/ai_engine.h"
#include "Quorvane/ai/ai_secret_store.h"
#include "Quorvane/ai/tool_path.h"
#include "Quorvane/app/installed_tools.h"
#include "Quorvane/app/update_checker.h"
#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "Quorvane/hotkeys/session_trust.h"
#include "Quorvane/preferences/login_item.h"
#include "Quorvane/preferences/preferences_home_view.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/external_tool_cache.h"
#include "shared/localization.h"
#include "shared/preferences_store.h"
#include "shared/support_folders.h"
#include "shared/template_catalog.h"

#ifndef QUORVANE_NAUTILUS_EXTENSION_DIR
#error "QUORVANE_NAUTILUS_EXTENSION_DIR must name the folder Files loads modules from"
#endif

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// relaunchApplication gives this name up and takes it back when the shell does not start.
constexpr const char* kBusName = "local.quorvane";

// The reason is asked for only when the session is not trusted; a trusted session carries an empty
// one.
SessionAccess currentSessionAccess() {
  const bool trusted = isSessionTrusted();
  return {trusted, trusted ? std::string() : sessionTrustReason()};
}

// One probe through the chosen engine on a worker thread; the answer goes back to `context` on
// the GUI thread, and the request is stopped when `context` goes.
void runEngineProbe(const AIConfig& config, const std::string& probe, QObject* context,
                    PreferencesServices::ProbeDone done) {
  // Shared by the destroyed handler and the worker, because either may be the last to need it: the
  // context can go during the request, or long after it.
  auto stop = std::make_shared<std::stop_source>();
  QObject::connect(context, &QObject::destroyed, [stop] { stop->request_stop(); });
  QPointer<QObject> target(context);
  // The shared pool is waited for before the application object goes.
  QThreadPool::globalInstance()->start([config, probe, stop, target, done = std::move(done)]() mutable {
    AIChatMessage message;
    message.role = "user";
    message.content = probe;
    auto answer = answerConversation({message}, config, {}, stop->get_token(), AIEngineCheck::ignoreEnabled);
    std::expected<std::string, std::string> outcome;
    if (answer) {
      outcome = std::move(*answer);
    } else {
      outcome = std::unexpected(answer.error().localizedDescription());
    }
    // Posted to the application object and not to the context, which may already be gone when the
    // worker finishes. The QPointer is tested on the GUI thread, so the context cannot vanish
    // between the test and the call of `done`.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, done = std::move(done), outcome = std::move(outcome)]() mutable {
          if (target) done(std::move(outcome));
        },
        Qt::QueuedConnection);
  });
}

std::optional<fs::path> chooseApplicationFile(QWidget* parent, const std::string& title) {
  // The dialog opens in the first application folder that exists, in the order applicationDirs()
  // gives; this path stands when none does.
  QString start = QStringLiteral("/usr/share/applications");
  for (const auto& folder : applicationDirs()) {
    if (fs::is_directory(folder)) {
      start = QString::fromStdString(folder.string());
      break;
    }
  }
  const QString chosen = QFileDialog::getOpenFileName(
      parent, QString::fromStdString(title), start,
      QString::fromStdString(localized("应用程序 (*.desktop);;所有文件 (*)", "Applications (*.desktop);;All files (*)")));
  // Qt returns an empty name when the dialog is cancelled.
  if (chosen.isEmpty()) return std::nullopt;
  return fs::path(chosen.toStdString());
}

}  // namespace

std::expected<qint64, std::string> relaunchApplication(const std::string& program, const std::function<void()>& quit) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The new instance must find the name free, or it would hand itself to us and end; and our
  // key grabs gone, or every shortcut would be taken when it registers them.
  const bool released = bus.isConnected() && bus.unregisterService(QString::fromLatin1(kBusName));
  auto grabs = GlobalHotkeyManager::shared().suspendGrabs();
  // The program is the shell's first argument, never part of its script.
  const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep 0.4; exec \"$1\""), QStringLiteral("--"),
                              QString::fromStdString(program)};
  // Receives the process id. The script ends in exec, which keeps the id, so the same number later
  // belongs to the new instance. In the argument list "--" fills the shell's $0, which is what
  // makes the program $1.
  qint64 shell = 0;
  if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments, {}, &shell)) {
    // Both releases are undone, as this instance runs on: dropping the handle ends the suspension,
    // and the name is registered again only if this call had given it up.
    grabs.reset();
    if (released) bus.registerService(QString::fromLatin1(kBusName));
    return std::unexpected(localized("无法启动 ", "Could not start ") + program);
  }
  // Held to the end: grabbing again now would take the keys from the new instance.
  static auto* const heldUntilExit = new std::vector<std::shared_ptr<void>>();
  // The vector is never deleted, so not even the destruction of statics at exit drops the handle
  // and grabs the keys again.
  heldUntilExit->push_back(std::move(grabs));
  quit();
  return shell;
}


std::function<void(QObject*, PreferencesServices::ReleaseDone)> releaseCheckService(
    const QUrl& downloadPage, std::chrono::milliseconds timeout) {
  // The page and the timeout are copied into the returned function, which can therefore be called
  // long after this one has returned. Each call ends in `done` with either the error's text or a
  // summary of the release.
  return [downloadPage, timeout](QObject* context, PreferencesServices::ReleaseDone done) {
    UpdateChecker::check(downloadPage, timeout, context, [done = std::move(done)](UpdateCheckResult result) {
      if (!result) {
        done(std::unexpected(result.error().localizedDescription()));
        return;
      }
      done(ReleaseSummary{result->tagName, result->htmlURL, result->isNewer});
    });
  };
}

// Nearly every entry is a function and not a value, so the view model gets the state at the time
// of its call: names, tools and failures that change while the window is open are seen on the next
// request.
PreferencesServices standardPreferencesServices() {
  PreferencesServices services;
  services.load = [] { return PreferencesStore::shared().load(); };
  services.save = [](const QuorvanePreferences& prefs) -> std::expected<void, std::string> {
    auto saved = PreferencesStore::shared().save(prefs);
    if (!saved) return std::unexpected(localizedDescription(saved.error()));
    return {};
  };
  services.extensionModule = fs::path(QUORVANE_NAUTILUS_EXTENSION_DIR) / "libquorvane-finder.so";
  // The module path is captured by copy, since `services` itself is returned and must not be
  // referred to. The error_code overload makes a missing or unreadable path answer false instead
  // of throwing.
  services.extensionInstalled = [module = services.extensionModule] {
    std::error_code error;
    return fs::is_regular_file(module, error);
  };
  services.sessionAccess = currentSessionAccess;
  services.autostartFile = autostartEntryPath;
  services.installedTools = [] { return ExternalToolCache::shared().tools(); };
  services.refreshTools = [](const std::vector<CustomAppEntry>& custom) {
    return refreshInstalledTools(supportFileURL("external_tools.json"), supportFileURL("icons"), custom);
  };
  services.templateNames = [] { return CustomTemplateCatalog::shared().names(); };
  services.apiKey = [](AIAPIProvider provider) { return AISecretStore::shared().apiKey(provider); };
  services.setAPIKey = [](const std::string& key, AIAPIProvider provider) -> std::expected<void, std::string> {
    auto stored = AISecretStore::shared().setAPIKey(key, provider);
    if (!stored) return std::unexpected(stored.error().localizedDescription());
    return {};
  };
  services.runProbe = runEngineProbe;
  services.checkRelease = releaseCheckService(UpdateChecker::downloadPage(), UpdateChecker::timeout);
  services.currentVersion = [] { return UpdateChecker::currentVersion(); };
  services.chooseApplication = chooseApplicationFile;
  services.relaunch = []() -> std::expected<void, std::string> {
    auto started = relaunchApplication(QCoreApplication::applicationFilePath().toStdString(), [] {
      // Queued, so the event loop ends only after relaunchApplication has returned and its result
      // has reached the caller.
      QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    if (!started) return std::unexpected(started.error());
    return {};
  };
  services.registrationFailures = [] { return GlobalHotkeyManager::shared().registrationFailures(); };
  services.toolSearchPath = toolPATHForLookup;
  return services;
}

PreferencesWindow::PreferencesWindow(std::function<void(const QuorvanePreferences&)> onPreferencesChanged,
                                     std::function<void(QWidget*)> onClose)
    : PreferencesWindow(standardPreferencesServices(), std::move(onPreferencesChanged), std::move(onClose)) {}

// Takes the services from outside, so the window can run on other stores than the standard ones;
// the other constructor merely fills them in. Model and view are children of the window and end
// with it. The hotkey connection has the view as its context, so Qt drops it when the view is
// destroyed.
PreferencesWindow::PreferencesWindow(PreferencesServices services,
                                     std::function<void(const QuorvanePreferences&)> onPreferencesChanged,
                                     std::function<void(QWidget*)> onClose)
    : QWidget(nullptr, Qt::Window), onClose_(std::move(onClose)) {
  setWindowTitle(QStringLiteral("Quorvane"));
  setMinimumSize(620, 480);
  resize(680, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* model = new PreferencesViewModel(std::move(services), std::move(onPreferencesChanged), this);
  home_ = new PreferencesHomeView(*model, this);
  layout->addWidget(home_);
  // A shortcut the desktop refused is marked as soon as the registration reports it.
  QObject::connect(&GlobalHotkeyManager::shared(), &GlobalHotkeyManager::registrationFailuresChanged, home_,
                   [home = home_] { home->refresh(); });
}

// The base class handles the event first, because only an accepted close counts as one.
void PreferencesWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted() && onClose_) {
    // The handler is taken out of the member before it runs, so a second close event finds nothing
    // to call and the owner hears of the closing once. The explicit null is needed because a
    // moved-from std::function has no specified state.
    auto handler = std::move(onClose_);
    onClose_ = nullptr;
    handler(this);
  }
}

}  // namespace quorvane
