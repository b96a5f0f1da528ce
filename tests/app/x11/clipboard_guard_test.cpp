// The clipboard rule on a real X server: Qt's xcb platform, xclip as the other program.
#include "Quorvane/app/clipboard_guard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>

#include "tests/support/selection_owner.h"
#include "tests/support/qt_wait.h"

namespace quorvane {
namespace {

using testing::waitUntil;

struct Clipboard : ::testing::Test {
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  }
};

TEST_F(Clipboard, OwnedContentIsKeptUntilAnotherProgramCopies) {
  int released = 0;
  ClipboardGuard guard([&] { ++released; });
  EXPECT_FALSE(ClipboardGuard::clipboardManagerRunning());
  QGuiApplication::clipboard()->setText("copied by us");
  ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }));
  EXPECT_TRUE(guard.needsKeeping());

  // xclip takes the clipboard over (and keeps serving it until someone else copies).
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-i", "-quiet"});
  ASSERT_TRUE(xclip.waitForStarted());
  xclip.write("copied by someone else");
  xclip.closeWriteChannel();
  EXPECT_TRUE(waitUntil([&] { return released > 0; }));
  EXPECT_FALSE(guard.needsKeeping());
  xclip.kill();
  xclip.waitForFinished();
}

TEST_F(Clipboard, AClipboardManagerTakesOverAtExit) {
  ClipboardGuard guard([] {});
  QGuiApplication::clipboard()->setText("copied by us");
  ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }));
  EXPECT_TRUE(guard.needsKeeping());
  testing::SelectionOwner manager("CLIPBOARD_MANAGER");
  EXPECT_TRUE(ClipboardGuard::clipboardManagerRunning());
  EXPECT_FALSE(guard.needsKeeping());
}

}  // namespace
}  // namespace quorvane
