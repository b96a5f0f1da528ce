#include "Quorvane/app/dbus_doors.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <QVariantMap>
#include <unistd.h>

#include "Quorvane/app/instance_forwarding.h"
#include "shared/app_logger.h"

namespace quorvane {
namespace {

// The session bus is the user's own, but its policy is not ours to trust: check every caller.
bool callerIsSameUser(const QDBusContext& context) {
  if (!context.calledFromDBus()) return true;
  QDBusConnectionInterface* bus = context.connection().interface();
  if (!bus) return false;
  const QDBusReply<uint> uid = bus->serviceUid(context.message().service());
  return uid.isValid() && uid.value() == ::getuid();
}

bool refuseForeignCaller(QDBusContext& context) {
  if (callerIsSameUser(context)) return false;
  appLogger().error("Refused a bus call from another user");
  context.sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not allowed"));
  return true;
}

// Checks the caller and reports the arrival; false when the call is refused.
bool acceptCall(QDBusContext& context, ApplicationDoors& doors) {
  if (refuseForeignCaller(context)) return false;
  doors.noteArrival();
  return true;
}

// What org.freedesktop.Application callers pass to let us take the focus: GLib and the
// desktops' launchers name it "desktop-startup-id" on X11, "activation-token" everywhere. Real
// ones are short; anything longer is not one.
std::string activationToken(const QVariantMap& platformData) {
  constexpr qsizetype kLongestToken = 512;
  for (const char* key : {"desktop-startup-id", "activation-token"}) {
    const QString token = platformData.value(QString::fromLatin1(key)).toString();
    if (!token.isEmpty() && token.size() <= kLongestToken) return token.toStdString();
  }
  return {};
}

// Runs `work` after the call has been answered.
void later(QObject* context, std::function<void()> work) {
  QTimer::singleShot(0, context, std::move(work));
}

}  // namespace

class ApplicationAdaptor final : public QDBusAbstractAdaptor, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit ApplicationAdaptor(ApplicationDoors* doors) : QDBusAbstractAdaptor(doors), doors_(doors) {}

 public slots:
  void Activate(const QVariantMap& platform_data) {
    if (!acceptCall(*this, *doors_)) return;
    later(doors_, [doors = doors_, token = activationToken(platform_data)] {
      if (doors->handlers().activate) doors->handlers().activate(token);
    });
  }

  void Open(const QStringList& uris, const QVariantMap& platform_data) {
    if (!acceptCall(*this, *doors_)) return;
    std::vector<std::string> urls;
    urls.reserve(std::size_t(uris.size()));
    for (const QString& uri : uris) urls.push_back(uri.toStdString());
    later(doors_, [doors = doors_, urls = std::move(urls), token = activationToken(platform_data)] {
      if (doors->handlers().open) doors->handlers().open(urls, token);
    });
  }

 private:
  ApplicationDoors* doors_;
};

class ServicesAdaptor final : public QDBusAbstractAdaptor, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "local.quorvane.Services")

 public:
  explicit ServicesAdaptor(ApplicationDoors* doors) : QDBusAbstractAdaptor(doors), doors_(doors) {}

 public slots:
  void Translate(const QString& text) { deliver(&ApplicationDoors::Handlers::translate, text); }
  void AIChat(const QString& text) { deliver(&ApplicationDoors::Handlers::aiChat, text); }

 private:
  void deliver(std::function<void(std::string)> ApplicationDoors::Handlers::*handler, const QString& text) {
    if (!acceptCall(*this, *doors_)) return;
    later(doors_, [doors = doors_, handler, text = text.toStdString()] {
      if (doors->handlers().*handler) (doors->handlers().*handler)(text);
    });
  }

  ApplicationDoors* doors_;
};

ApplicationDoors::ApplicationDoors(Handlers handlers) : handlers_(std::move(handlers)) {
  new ApplicationAdaptor(this);
  new ServicesAdaptor(this);
}

ApplicationDoors::~ApplicationDoors() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The name before the object: a call that finds the name ours must find the object too.
  if (nameOwned_) bus.unregisterService(QString::fromLatin1(kBusName));
  if (objectExported_) bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

void ApplicationDoors::noteArrival() {
  ++arrivals_;
  if (handlers_.arriving) handlers_.arriving();
}

void ApplicationDoors::quitWhenDrained(std::function<void()> quit) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (nameOwned_) {
    bus.unregisterService(QString::fromLatin1(kBusName));
    nameOwned_ = false;
    appLogger().info("Released the bus name");
  }
  // The calls the bus routed here before the release are queued ahead of the answer to any
  // later call of ours, and reach this thread first (the release's own answer does not keep
  // that order). So one more round trip tells when they are all in.
  const unsigned long before = arrivals_;
  auto* trip = new QDBusPendingCallWatcher(
      bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("GetId"))),
      this);
  QObject::connect(trip, &QDBusPendingCallWatcher::finished, this,
                   [this, trip, before, quit = std::move(quit)] {
                     trip->deleteLater();
                     if (arrivals_ == before) {
                       quit();
                       return;
                     }
                     appLogger().info("A request arrived while quitting; serving it");
                     if (objectExported_ &&
                         QDBusConnection::sessionBus().registerService(QString::fromLatin1(kBusName))) {
                       nameOwned_ = true;
                     }
                   });
}

ApplicationDoors::Registration ApplicationDoors::registerOnSessionBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    appLogger().error("No session bus: requests from Files cannot reach the application");
    return Registration::noBus;
  }
  if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
    appLogger().error("Could not export the application's bus object");
    return Registration::taken;
  }
  if (!bus.registerService(QString::fromLatin1(kBusName))) {
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    return Registration::taken;
  }
  objectExported_ = true;
  nameOwned_ = true;
  return Registration::owned;
}

}  // namespace quorvane

#include "dbus_doors.moc"
