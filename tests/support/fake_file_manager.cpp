/*
 * Stands in for a desktop file manager on the session bus: it claims a service name, answers
 * ShowItems and keeps the URIs it was sent. Qt hands calls on the object path to handleMessage,
 * which records them and replies.
 */
#include "tests/support/fake_file_manager.h"

#include <QDBusMessage>

namespace quorvane::testing {
namespace {
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
}

// The connection name is built from service_, not from the moved-from parameter, so service_ must
// be initialised before bus_.
FakeFileManager::FakeFileManager(QString service)
    : service_(std::move(service)),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager-" + service_)) {
  registered_ = bus_.registerService(service_) && bus_.registerVirtualObject(kPath, this);
}

FakeFileManager::~FakeFileManager() {
  bus_.unregisterObject(kPath);
  bus_.unregisterService(service_);
  QDBusConnection::disconnectFromBus(bus_.name());
}

QString FakeFileManager::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
      "<arg type=\"as\" name=\"URIs\" direction=\"in\"/>"
      "<arg type=\"s\" name=\"StartupId\" direction=\"in\"/></method></interface>");
}

bool FakeFileManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
      message.member() != QLatin1String("ShowItems") || message.arguments().size() != 2) {
    // Returning false tells Qt that the call was not handled.
    return false;
  }
  // Recorded before the reply goes out, so a caller that waited for the answer finds its URIs
  // already stored.
  shown_.push_back(message.arguments().at(0).toStringList());
  connection.send(message.createReply());
  return true;
}

}  // namespace quorvane::testing
