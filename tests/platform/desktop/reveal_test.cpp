#include "platform/desktop/reveal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QStringList>
#include <optional>

namespace quorvane {
namespace {

// A file manager on its own bus connection that records the ShowItems calls it answers.
class FakeFileManager final : public QDBusVirtualObject {
 public:
  explicit FakeFileManager(QString service)
      : service_(std::move(service)),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, service_)) {
    EXPECT_TRUE(bus_.registerService(service_));
    EXPECT_TRUE(bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this));
  }
  ~FakeFileManager() override {
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    bus_.unregisterService(service_);
    QDBusConnection::disconnectFromBus(service_);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems") {
      return false;
    }
    const auto args = message.arguments();
    if (args.size() == 2) shown = args[0].toStringList();
    connection.send(message.createReply());
    return true;
  }

  std::optional<QStringList> shown;

 private:
  QString service_;
  QDBusConnection bus_;
};

template <typename Done>
bool waitFor(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

QString uniqueName(const char* role) {
  return QStringLiteral("local.quorvane.test.%1.p%2").arg(role).arg(::getpid());
}

TEST(Reveal, FileURIsKeepTheNameBytes) {
  EXPECT_EQ(fileURI("/tmp/a b/#1 100%.md"), "file:///tmp/a%20b/%231%20100%25.md");
  EXPECT_EQ(fileURI("/tmp/\xff\xfe.txt"), "file:///tmp/%FF%FE.txt");
  EXPECT_EQ(fileURI("/tmp/文档.md"), "file:///tmp/%E6%96%87%E6%A1%A3.md");
}

TEST(Reveal, AsksTheFileManagerToShowTheItem) {
  FakeFileManager fileManager(uniqueName("FileManager"));
  bool fellBack = false;
  revealInFileManager("/tmp/folder/new file.md", uniqueName("FileManager"),
                      [&](const QUrl&) { fellBack = true; });
  ASSERT_TRUE(waitFor([&] { return fileManager.shown.has_value(); }));
  EXPECT_EQ(*fileManager.shown, QStringList{"file:///tmp/folder/new%20file.md"});
  QCoreApplication::processEvents();
  EXPECT_FALSE(fellBack);
}

TEST(Reveal, OpensTheFolderWhenNoFileManagerAnswers) {
  std::optional<QUrl> opened;
  revealInFileManager("/tmp/folder/new file.md", uniqueName("Nobody"),
                      [&](const QUrl& folder) { opened = folder; });
  ASSERT_TRUE(waitFor([&] { return opened.has_value(); }));
  EXPECT_TRUE(opened->isLocalFile());
  EXPECT_EQ(opened->toLocalFile(), "/tmp/folder");
}

}  // namespace
}  // namespace quorvane
