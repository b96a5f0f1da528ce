// GIO first: its headers use names that Qt defines as keywords.
#include <gio/gio.h>

#include "platform/desktop/reveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include "platform/log/logger.h"

namespace quorvane {
namespace {

// Built on first use and kept for the life of the process.
const Logger& revealLogger() {
  static const Logger logger("local.quorvane", "app");
  return logger;
}

// Files may need a few seconds to start when it is activated for the call.
constexpr int kShowItemsTimeoutMs = 15000;

}  // namespace

QString fileURI(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return QStringLiteral("file://") + QString::fromLatin1(raw.toPercentEncoding("/"));
}

// `fallback` may be empty. It runs at once when there is no session bus, otherwise later from the
// event loop if the call fails, so whatever it captures must live that long.
void revealInFileManager(const std::filesystem::path& file, const QString& service,
                         std::function<void(const QUrl& folder)> fallback) {
  const QUrl folder(fileURI(file.parent_path()), QUrl::StrictMode);
  auto message = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                QStringLiteral("org.freedesktop.FileManager1"),
                                                QStringLiteral("ShowItems"));
  // ShowItems takes a list of URIs and a startup id; the id is left empty.
  message << QStringList{fileURI(file)} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (fallback) fallback(folder);
    return;
  }
  // The application object owns the watcher until the reply comes. The signal is delivered by the
  // event loop, so one has to be running.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kShowItemsTimeoutMs),
                                              QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [folder, fallback = std::move(fallback)](QDBusPendingCallWatcher* call) {
                     // The watcher is still emitting its signal here, so it is deleted once
                     // control is back in the event loop.
                     call->deleteLater();
                     // A timeout or a service that cannot be started arrives as an error too, so
                     // both lead to the fallback.
                     if (!call->isError()) return;
                     revealLogger().notice("No file manager showed the item: {}",
                                           Public(call->error().name().toStdString()));
                     if (fallback) fallback(folder);
                   });
}

void openFolder(const QUrl& folder) {
  GError* error = nullptr;
  // Kept in a variable because the launch call takes a pointer into its bytes.
  const QByteArray uri = folder.toEncoded();
  if (!g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error)) {
    // The message may name the folder; the domain and code do not.
    revealLogger().error("Could not open the folder: {} {}",
                         Public(error ? g_quark_to_string(error->domain) : ""), error ? error->code : 0);
    g_clear_error(&error);
  }
}

void revealInFileManager(const std::filesystem::path& file) {
  revealInFileManager(file, QStringLiteral("org.freedesktop.FileManager1"), openFolder);
}

}  // namespace quorvane
