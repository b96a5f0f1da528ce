#include "Quorvane/app/preferences_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileDialog>
#include <QProcess>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Quorvane/app/installed_tools.h"
#include "Quorvane/app/update_checker.h"
#include "Quorvane/preferences/login_item.h"
#include "Quorvane/preferences/preferences_home_view.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/atomic_write.h"
#include "shared/external_tool_cache.h"
#include "shared/localization.h"
#include "shared/preferences_store.h"
#include "shared/raw_enum.h"
#include "shared/read_file.h"
#include "shared/support_folders.h"
#include "shared/template_catalog.h"
#include "shared/text.h"

#ifndef QUORVANE_NAUTILUS_EXTENSION_DIR
#error "QUORVANE_NAUTILUS_EXTENSION_DIR must name the folder Files loads modules from"
#endif

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBusName = "local.quorvane";

// Whether the window manager answers EWMH: _NET_SUPPORTING_WM_CHECK on the root names a
// window that names itself.
bool hasEWMHWindowManager() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return false;
  }
  bool found = false;
  const char* name = "_NET_SUPPORTING_WM_CHECK";
  auto atomReply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (atomReply && atomReply->atom != XCB_ATOM_NONE && screen) {
    auto readCheck = [&](xcb_window_t window) -> std::optional<xcb_window_t> {
      auto reply = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, atomReply->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      std::optional<xcb_window_t> result;
      if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4) {
        result = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
      }
      std::free(reply);
      return result;
    };
    if (auto child = readCheck(screen->root)) {
      auto self = readCheck(*child);
      found = self && *self == *child;
    }
  }
  std::free(atomReply);
  xcb_disconnect(connection);
  return found;
}

SessionAccess currentSessionAccess() {
  const auto session = environmentValue("XDG_SESSION_TYPE");
  if (session && *session == "wayland") {
    return {false, localized("当前是 Wayland 会话：请注销，在登录界面选择「GNOME on Xorg」后重新登录。",
                             "This is a Wayland session: log out, choose “GNOME on Xorg” on the login "
                             "screen and log in again.")};
  }
  if (!environmentValue("DISPLAY")) {
    return {false, localized("没有 X11 显示：请登录到 X11（Xorg）桌面会话。",
                             "There is no X11 display: log in to an X11 (Xorg) desktop session.")};
  }
  if (!hasEWMHWindowManager()) {
    return {false, localized("当前的窗口管理器不支持 EWMH：请使用 GNOME、Openbox 等标准窗口管理器。",
                             "The window manager does not support EWMH: use a standard one such as "
                             "GNOME or Openbox.")};
  }
  return {true, {}};
}

fs::path apiKeysFile() { return privateSupportFolder() / "api_keys.json"; }

nlohmann::json readAPIKeys() {
  auto bytes = readRegularFile(apiKeysFile());
  if (!bytes) return nlohmann::json::object();
  auto json = nlohmann::json::parse(*bytes, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return nlohmann::json::object();
  for (const auto& [name, value] : json.items()) {
    if (!value.is_string()) return nlohmann::json::object();
  }
  return json;
}

std::string storedAPIKey(AIAPIProvider provider) {
  const auto keys = readAPIKeys();
  const auto found = keys.find(std::string(rawValue(provider)));
  return found == keys.end() ? std::string() : found->get<std::string>();
}

std::expected<void, std::string> storeAPIKey(const std::string& key, AIAPIProvider provider) {
  ensureSupportFolders();
  auto keys = readAPIKeys();
  const std::string value = trimmed(key);
  if (value.empty()) {
    keys.erase(std::string(rawValue(provider)));
  } else {
    keys[std::string(rawValue(provider))] = value;
  }
  AtomicWriteOptions options;
  options.mode = 0600;
  options.exactMode = true;
  options.tempPrefix = ".api_keys.";
  auto written = atomicWriteFile(apiKeysFile(), keys.dump(), options);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::optional<fs::path> chooseApplicationFile(QWidget* parent, const std::string& title) {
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
  if (chosen.isEmpty()) return std::nullopt;
  return fs::path(chosen.toStdString());
}

std::expected<void, std::string> relaunchApplication() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The new instance must find the name free, or it would hand itself to us and end.
  const bool released = bus.isConnected() && bus.unregisterService(QString::fromLatin1(kBusName));
  const QString program = QCoreApplication::applicationFilePath();
  if (!QProcess::startDetached(program, {})) {
    if (released) bus.registerService(QString::fromLatin1(kBusName));
    return std::unexpected(localized("无法启动 ", "Could not start ") + program.toStdString());
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  return {};
}

}  // namespace

std::function<void(QObject*, PreferencesServices::ReleaseDone)> releaseCheckService(
    const QUrl& downloadPage, std::chrono::milliseconds timeout) {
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

PreferencesServices standardPreferencesServices() {
  PreferencesServices services;
  services.load = [] { return PreferencesStore::shared().load(); };
  services.save = [](const QuorvanePreferences& prefs) -> std::expected<void, std::string> {
    auto saved = PreferencesStore::shared().save(prefs);
    if (!saved) return std::unexpected(localizedDescription(saved.error()));
    return {};
  };
  services.extensionModule = fs::path(QUORVANE_NAUTILUS_EXTENSION_DIR) / "libquorvane-finder.so";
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
  services.apiKey = storedAPIKey;
  services.setAPIKey = storeAPIKey;
  services.runProbe = [](const AIConfig&, const std::string&, QObject* context, PreferencesServices::ProbeDone done) {
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done)] {
          done(std::unexpected(localized("此版本尚未包含 AI 引擎。", "This build has no AI engine yet.")));
        },
        Qt::QueuedConnection);
  };
  services.checkRelease = releaseCheckService(UpdateChecker::downloadPage(), UpdateChecker::timeout);
  services.currentVersion = [] { return UpdateChecker::currentVersion(); };
  services.chooseApplication = chooseApplicationFile;
  services.relaunch = relaunchApplication;
  services.registrationFailures = [] { return std::set<std::string>{}; };
  services.toolSearchPath = [] {
    // The process's PATH, then where the usual installers put command-line tools.
    std::string path = environmentValue("PATH").value_or("");
    const fs::path home = homeFolder();
    for (const fs::path& folder : {home / ".local/bin", home / "bin", home / ".npm-global/bin",
                                   home / ".bun/bin", home / ".cargo/bin", fs::path("/usr/local/bin"),
                                   fs::path("/usr/bin"), fs::path("/bin")}) {
      path += ":" + folder.string();
    }
    return path;
  };
  return services;
}

PreferencesWindow::PreferencesWindow(std::function<void(const QuorvanePreferences&)> onPreferencesChanged,
                                     std::function<void(QWidget*)> onClose)
    : PreferencesWindow(standardPreferencesServices(), std::move(onPreferencesChanged), std::move(onClose)) {}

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
}

void PreferencesWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted() && onClose_) {
    auto handler = std::move(onClose_);
    onClose_ = nullptr;
    handler(this);
  }
}

}  // namespace quorvane
