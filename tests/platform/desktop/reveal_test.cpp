/*
 * Checks how a path becomes a file URI and how a reveal request reaches a file manager on the
 * session bus, or falls back to opening the containing folder. The fixture gives each test a bus,
 * and a fake service on it keeps the URIs it was asked to show. Neither outcome is there when the
 * call returns, so the tests wait for it with waitUntil.
 */
#include "platform/desktop/reveal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "tests/support/fake_file_manager.h"
#include "tests/support/qt_wait.h"
#include "tests/support/session_bus.h"

namespace quorvane {
namespace {

using testing::waitUntil;

struct Reveal : ::testing::Test {
  testing::SessionBus bus;
};

TEST(RevealURI, FileURIsKeepTheNameBytes) {
  EXPECT_EQ(fileURI("/tmp/a b/#1 100%.md"), "file:///tmp/a%20b/%231%20100%25.md");
  // 0xFF and 0xFE never occur in valid UTF-8, so this name survives only if it is escaped byte by
  // byte, not by way of Unicode text.
  EXPECT_EQ(fileURI("/tmp/\xff\xfe.txt"), "file:///tmp/%FF%FE.txt");
  EXPECT_EQ(fileURI("/tmp/文档.md"), "file:///tmp/%E6%96%87%E6%A1%A3.md");
}

TEST_F(Reveal, AsksTheFileManagerToShowTheItem) {
  testing::FakeFileManager fileManager;
  ASSERT_TRUE(fileManager.registered());
  bool fellBack = false;
  revealInFileManager("/tmp/folder/new file.md", "org.freedesktop.FileManager1",
                      [&](const QUrl&) { fellBack = true; });
  ASSERT_TRUE(waitUntil([&] { return !fileManager.shown().empty(); }));
  EXPECT_EQ(fileManager.shown(), std::vector<QStringList>{{"file:///tmp/folder/new%20file.md"}});
  // Gives a late fallback time to show itself before its absence is checked.
  testing::spinEventLoop(20);
  EXPECT_FALSE(fellBack);
}

TEST_F(Reveal, OpensTheFolderWhenNoFileManagerAnswers) {
  std::optional<QUrl> opened;
  // The process id in the service name keeps it apart from other runs, so that nobody owns it and
  // the fallback has to act.
  revealInFileManager("/tmp/folder/new file.md",
                      QStringLiteral("local.quorvane.test.Nobody.p%1").arg(::getpid()),
                      [&](const QUrl& folder) { opened = folder; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  EXPECT_TRUE(opened->isLocalFile());
  EXPECT_EQ(opened->toLocalFile(), "/tmp/folder");
}

}  // namespace
}  // namespace quorvane
