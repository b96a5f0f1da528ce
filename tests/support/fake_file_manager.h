#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorvane::testing {

// A file manager on the session bus (under `service`, by default the real name) that records
// the items each ShowItems call asks it to show. Calls arrive while the event loop runs.
// Create it after the test's SessionBus, so it owns the name on the test's own bus.
class FakeFileManager final : public QDBusVirtualObject {
 public:
  explicit FakeFileManager(QString service = QStringLiteral("org.freedesktop.FileManager1"));
  ~FakeFileManager() override;

  bool registered() const { return registered_; }
  // One entry per ShowItems call: its list of file URIs.
  const std::vector<QStringList>& shown() const { return shown_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QString service_;
  QDBusConnection bus_;
  bool registered_ = false;
  std::vector<QStringList> shown_;
};

}  // namespace quorvane::testing
