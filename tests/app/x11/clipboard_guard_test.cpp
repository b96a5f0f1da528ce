// The clipboard rule on a real X server: Qt's xcb platform, xclip as the other program.
#include "Quorvane/app/clipboard_guard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>
#include <xcb/xcb.h>

#include "tests/support/qt_wait.h"

// Before main() creates the application: these tests need the X11 platform, not offscreen.
static const bool kUseX11 = [] {
  ::setenv("QT_QPA_PLATFORM", "xcb", 0);
  return true;
}();

namespace quorvane {
namespace {

using testing::waitUntil;

// A stand-in clipboard manager: a window that owns the CLIPBOARD_MANAGER selection.
class FakeClipboardManager {
 public:
  FakeClipboardManager() : connection_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    static constexpr char kName[] = "CLIPBOARD_MANAGER";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof kName - 1, kName), nullptr);
    xcb_set_selection_owner(connection_, window_, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    xcb_aux_sync();
  }
  ~FakeClipboardManager() {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }

 private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }
  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
};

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
  FakeClipboardManager manager;
  EXPECT_TRUE(ClipboardGuard::clipboardManagerRunning());
  EXPECT_FALSE(guard.needsKeeping());
}

}  // namespace
}  // namespace quorvane
