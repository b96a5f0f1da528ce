// The selected-text reader against other X11 clients: PRIMARY owners, an editor that copies on
// Ctrl+C, a terminal, a clipboard holding an image and text.
#include "Quorvane/hotkeys/selected_text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "tests/support/fake_x11_app.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/selection_owner.h"
#include "tests/support/x_display.h"

namespace quorvane {
namespace {

using testing::FakeX11App;
using testing::waitUntil;

// Encodes a 3 by 2 image in memory. The string carries its length, so zero bytes inside the PNG
// data survive, which the byte-for-byte comparison after the restore relies on.
std::string pngBytes() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::darkMagenta);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toStdString();
}

// Each test starts in an X11 session with a window manager running, the two conditions under which
// the reader gives text. The window manager is held by pointer so that a test can stop it midway.
struct SelectedText : ::testing::Test {
  void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), "xcb"); }

  // Runs the reader to its answer.
  std::optional<std::string> read() {
    bool answered = false;
    std::optional<std::string> result;
    // Declared last, so it is destroyed first when read() returns. After a timeout this keeps a
    // late answer from writing to `answered` and `result`, which the callback holds by reference.
    QObject context;
    readSelectedText(&context, [&](std::optional<std::string> text) {
      answered = true;
      result = std::move(text);
    });
    // ASSERT_TRUE cannot be used in a function that returns a value. A timeout is therefore
    // recorded as a failure and the caller receives nullopt.
    EXPECT_TRUE(waitUntil([&] { return answered; }, 5000));
    return result;
  }

  testing::ScopedEnv session{"XDG_SESSION_TYPE", "x11"};
  std::unique_ptr<testing::WindowManager> openbox = std::make_unique<testing::WindowManager>();
};

TEST_F(SelectedText, APrimaryOwnerGivesItsTextTrimmed) {
  // The text offered to Ctrl+C differs from the PRIMARY text, so the result also tells which route
  // supplied it.
  FakeX11App editor({.copies = "should not be copied"});
  ASSERT_TRUE(editor.waitUntilActive());
  editor.own("PRIMARY", {{"UTF8_STRING", "  héllo wörld\n\n"}});
  EXPECT_EQ(read(), "héllo wörld");
  EXPECT_EQ(editor.copyPresses(), 0) << "the clipboard route ran although PRIMARY had text";
}

// A selection of bytes that are not UTF-8 enters as valid text, each bad byte a U+FFFD.
TEST_F(SelectedText, BytesThatAreNotUTF8BecomeReplacementCharacters) {
  FakeX11App editor({.copies = "unused"});
  ASSERT_TRUE(editor.waitUntilActive());
  // One letter followed by 1600 stray continuation bytes. Each becomes the three bytes of U+FFFD,
  // so 1601 bytes grow to 4801, and a result buffer sized by the input would be too small.
  editor.own("PRIMARY", {{"UTF8_STRING", "a" + std::string(1600, '\x80')}});
  std::string expected = "a";
  for (int i = 0; i < 1600; ++i) expected += "\xEF\xBF\xBD";
  EXPECT_EQ(read(), expected);
}

TEST_F(SelectedText, ALongSelectionArrivesInPieces) {
  FakeX11App editor({.incrementalChunk = 4096});
  std::string text;
  // The text has at least 100000 bytes, which takes 25 or more pieces of 4096. Its accented
  // letters take two bytes each in UTF-8, so a piece may end inside a character and cannot be
  // decoded by itself.
  for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i) + " – ünïcödé\n";
  editor.own("PRIMARY", {{"UTF8_STRING", text}});
  EXPECT_EQ(read(), text.substr(0, text.size() - 1));  // the last line break trimmed
}

TEST_F(SelectedText, LatinOneOnlyOwnersAreReadToo) {
  FakeX11App old;
  // The STRING target is Latin-1 by convention: the single byte E9 has to come out as the two
  // UTF-8 bytes of é.
  old.own("PRIMARY", {{"STRING", "caf\xe9"}});
  EXPECT_EQ(read(), "café");
}

TEST_F(SelectedText, TheCopyRoutePutsBackAClipboardWithAnImageAndText) {
  const std::string png = pngBytes();
  // A second client owns the clipboard in two formats, so putting back the text alone would lose
  // the image.
  FakeX11App owner({.instance = "viewer", .className = "Viewer"});
  owner.own("CLIPBOARD", {{"UTF8_STRING", "user text"}, {"image/png", png}});
  // An editor whose selection PRIMARY does not show (only white space there).
  FakeX11App editor({.copies = "  copied words \n"});
  ASSERT_TRUE(editor.waitUntilActive());
  editor.own("PRIMARY", {{"UTF8_STRING", " \n\t"}});

  // PRIMARY trims to nothing, so the reader sends Ctrl+C, takes the text from the clipboard and
  // trims that as well.
  EXPECT_EQ(read(), "copied words");
  EXPECT_EQ(editor.copyPresses(), 1);
  // There is no further wait here: the old contents must be back by the time read() returns.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text(), "user text");
  EXPECT_EQ(data->data("image/png").toStdString(), png);
}

TEST_F(SelectedText, ACopyThatChangesNothingLeavesTheClipboardAlone) {
  FakeX11App owner({.instance = "viewer", .className = "Viewer"});
  owner.own("CLIPBOARD", {{"UTF8_STRING", "user text"}});
  FakeX11App editor;  // answers Ctrl+C with nothing
  ASSERT_TRUE(editor.waitUntilActive());
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_EQ(editor.copyPresses(), 1);
  // Restoring would make this process the clipboard's owner. With no change to undo, the viewer
  // has to remain the owner.
  EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard()) << "restored although nothing changed";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "user text");
}

TEST_F(SelectedText, AnEmptyClipboardIsEmptyAgainAfterTheCopy) {
  FakeX11App editor({.copies = "copied"});
  ASSERT_TRUE(editor.waitUntilActive());
  EXPECT_EQ(read(), "copied");
  // Nothing was there to put back, so the clipboard is left without contents and this process does
  // not take it over with empty data.
  EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(SelectedText, AnEditorThatCopiesAfterFiftyMillisecondsIsWaitedFor) {
  // The copy arrives 50 ms after the key press, so looking at the clipboard once right after
  // sending Ctrl+C would miss it.
  FakeX11App editor({.copies = "slow copy", .copyDelayMs = 50});
  ASSERT_TRUE(editor.waitUntilActive());
  EXPECT_EQ(read(), "slow copy");
}

TEST_F(SelectedText, TextSelectedInOurOwnWindowIsReadToo) {
  // Here this process is both the owner and the reader of PRIMARY, so the reader must not depend
  // on another client to answer.
  QGuiApplication::clipboard()->setText("selected here", QClipboard::Selection);
  ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->ownsSelection(); }));
  EXPECT_EQ(read(), "selected here");
}

TEST_F(SelectedText, ATerminalGetsNoCtrlC) {
  // Ctrl+C in a terminal interrupts the running program. The window is recognisable by its
  // instance and class, and the "x" would show up as the answer if the copy route ran.
  FakeX11App terminal({.instance = "gnome-terminal-server", .className = "Gnome-terminal", .copies = "x"});
  ASSERT_TRUE(terminal.waitUntilActive());
  EXPECT_EQ(read(), std::nullopt);
  // Gives a key press still under way time to arrive before the count is checked.
  testing::spinEventLoop(100);
  EXPECT_EQ(terminal.copyPresses(), 0);
}

TEST_F(SelectedText, AnOwnerThatNeverAnswersOnlyCostsTheTimeout) {
  // This client holds PRIMARY but does not hand over its text. The reader has to give up on it and
  // still try the copy route, all within the limit in read().
  testing::SelectionOwner silent("PRIMARY");
  FakeX11App editor({.copies = "from the copy"});
  ASSERT_TRUE(editor.waitUntilActive());
  EXPECT_EQ(read(), "from the copy");
}

TEST_F(SelectedText, WithoutAWindowManagerNothingIsReadOrSent) {
  // The two reads fail for separate reasons: the first has an X11 session but no window manager,
  // the second a window manager but a Wayland session. PRIMARY holds text throughout, so nullopt
  // means that it was not used.
  openbox.reset();
  FakeX11App editor({.copies = "x"});
  editor.own("PRIMARY", {{"UTF8_STRING", "selected"}});
  EXPECT_EQ(read(), std::nullopt);
  testing::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
  testing::WindowManager again;
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_EQ(editor.copyPresses(), 0);
}

TEST_F(SelectedText, TheCallerGoneMeansNoAnswer) {
  FakeX11App editor;
  editor.own("PRIMARY", {{"UTF8_STRING", "selected"}});
  bool answered = false;
  auto context = std::make_unique<QObject>();
  readSelectedText(context.get(), [&](std::optional<std::string>) { answered = true; });
  // The context dies before the event loop runs again. An answer given at once inside
  // readSelectedText would fail the test too.
  context.reset();
  testing::spinEventLoop(300);
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quorvane
