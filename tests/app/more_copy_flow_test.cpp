/*
 * Follows a copy request from its result to what the user gets: text on the clipboard and a short
 * notice. The first tests feed made-up outcomes to the pure function that words the notice. The
 * flow tests send real actions through the delegate, wait for its background job, then read the
 * clipboard and the toast. The last test starts the application as a process and opens a URL over
 * the session bus, with another program reading the clipboard.
 */
#include "Quorvane/app/more_copy_flow.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QThreadPool>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/ui/toast_hud.h"
#include "shared/quorvane_action.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_output.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;

// Builds a merge result from counts alone. With no files the markdown is empty, which is what
// marks the merge as having nothing to copy; the sensitive files are named ".env0", ".env1" and so
// on.
AIMergeResult merged(int files, int tokens, int sensitive, int redacted, int unchecked = 0) {
  AIMergeResult r;
  r.skippedUncheckedCount = unchecked;
  r.markdown = files > 0 ? "### `a`\n```\nx\n```" : "";
  r.includedFiles = files;
  r.estimatedTokens = tokens;
  for (int i = 0; i < sensitive; ++i) r.skippedSensitiveFiles.push_back(".env" + std::to_string(i));
  r.redactedSecrets = redacted;
  return r;
}

TEST(MoreCopyNotice, TextsOfEveryEnding) {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  // One path is named in the subtitle by its last component, "src"; several are counted, "3
  // items".
  const std::vector<fs::path> one{"/home/u/src"}, three{"/a", "/b", "/c"};
  const std::string failedSubtitle = "The system clipboard did not accept the text.";
  struct Case {
    const char* name;
    MoreCopyOutcome outcome;
    std::vector<fs::path> urls;
    bool copied;
    std::optional<MoreCopyNotice> notice;
  };
  // What there was to copy is judged before whether the copy worked: an empty tree gives no notice
  // even when copied is true, and a merge of no files says "No Text Files to Merge", not "Copy
  // Failed", when copied is false. In a merge subtitle the file and token counts come first and a
  // note is added only for a count above zero, so merged(2, 40, 0, 3) ends in "3 secret(s)
  // redacted".
  const Case cases[] = {
      {"tree of one folder", std::string("src/"), one, true,
       MoreCopyNotice{"Copied Directory Tree", "src", "list.bullet.indent", SystemColor::purple, 1.6}},
      {"tree of three items", std::string("a\n\nb\n\nc"), three, true,
       MoreCopyNotice{"Copied Directory Tree", "3 items", "list.bullet.indent", SystemColor::purple, 1.6}},
      {"empty tree", std::string(), three, true, std::nullopt},
      {"tree refused by the clipboard", std::string("src/"), one, false,
       MoreCopyNotice{"Copy Failed", failedSubtitle, "exclamationmark.triangle.fill", SystemColor::orange, 2.0}},
      {"merge with a blocked file", merged(5, 1200, 1, 0), three, true,
       MoreCopyNotice{"Merged Files for AI", "5 files · ~1200 tokens · 1 sensitive file(s) blocked",
                      "sparkles", SystemColor::purple, 2.2}},
      {"merge with redactions", merged(2, 40, 0, 3), three, true,
       MoreCopyNotice{"Merged Files for AI", "2 files · ~40 tokens · 3 secret(s) redacted", "sparkles",
                      SystemColor::purple, 2.2}},
      {"merge refused by the clipboard", merged(2, 40, 0, 0), three, false,
       MoreCopyNotice{"Copy Failed", failedSubtitle, "exclamationmark.triangle.fill", SystemColor::orange, 2.0}},
      {"only sensitive files", merged(0, 1, 2, 0), three, false,
       MoreCopyNotice{"No Text Files to Merge", "Blocked 2 sensitive file(s)", "shield.lefthalf.filled",
                      SystemColor::orange, 2.2}},
      {"only binaries", merged(0, 1, 0, 0), three, false,
       MoreCopyNotice{"No Text Files to Merge", "Skipped binary or oversized files",
                      "shield.lefthalf.filled", SystemColor::orange, 2.2}},
      {"only files the redactor could not finish", merged(0, 1, 0, 0, 1), three, false,
       MoreCopyNotice{"No Text Files to Merge", "Skipped files that could not be checked for secrets in time",
                      "shield.lefthalf.filled", SystemColor::orange, 2.2}},
      {"merge with a file the redactor could not finish", merged(2, 40, 0, 0, 1), three, true,
       MoreCopyNotice{"Merged Files for AI",
                      "2 files · ~40 tokens · 1 file(s) skipped: not checked for secrets in time", "sparkles",
                      SystemColor::purple, 2.2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moreCopyNotice(c.outcome, c.urls, c.copied), c.notice) << c.name;
  }
  // Nothing to copy is reported as no value, not as an empty string, so the caller can leave the
  // clipboard as it is.
  EXPECT_EQ(moreCopyClipboardText(merged(0, 1, 2, 0)), std::nullopt);
  EXPECT_EQ(moreCopyClipboardText(std::string()), std::nullopt);
}

TEST(MoreCopyNotice, ChineseTexts) {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "zh_CN"};
  EXPECT_EQ(moreCopyNotice(std::string("x"), {"/a", "/b", "/c"}, true)->subtitle, "3 个项目");
  // With both counts set, the blocked files are named before the redacted secrets.
  auto merge = moreCopyNotice(merged(5, 1200, 1, 2), {"/a"}, true);
  EXPECT_EQ(merge->title, "已合并复制代码（AI 脱敏）");
  EXPECT_EQ(merge->subtitle, "共 5 个文件 · 约 1200 tokens · 已屏蔽 1 个敏感文件 · 已替换 2 处疑似密钥");
  EXPECT_EQ(moreCopyNotice(merged(0, 1, 2, 0), {"/a"}, false)->subtitle, "已自动拦截 2 个敏感密钥文件");
  // The count of 3 does not appear: this text is the same for any number of unchecked files.
  EXPECT_EQ(moreCopyNotice(merged(0, 1, 0, 0, 3), {"/a"}, false)->subtitle, "已跳过未能及时检查密钥的文件");
}

struct MoreCopyFlow : ::testing::Test, testing::DelegateHarness {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::LogCapture log;
  testing::TempDir files;

  // The work runs as a background job, so the clipboard and the toast are meaningful only once the
  // job count is back at zero. A failed ASSERT leaves just this helper; the calling test goes on.
  void run(MoreCopyMode mode, QuorvaneAction::Paths paths) {
    delegate->performAction(QuorvaneAction{QuorvaneAction::MoreCopy{mode, std::move(paths)}});
    ASSERT_TRUE(waitUntil([&] { return delegate->lifecycle().activeBackgroundJobs() == 0; }));
  }
  // Before any toast there is no panel; an empty title then fails the comparison instead of
  // dereferencing null.
  QString shownTitle() const { return toast.panel() ? toast.panel()->titleText() : QString(); }
};

TEST_F(MoreCopyFlow, TreeGoesToTheClipboardWithItsNotice) {
  files.write("src/main.c", "");
  run(MoreCopyMode::directoryTree, {files / "src"});
  // The root is printed with a slash, and no newline follows the last entry.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "src/\n└── main.c");
  EXPECT_EQ(shownTitle(), "Copied Directory Tree");
  EXPECT_EQ(toast.panel()->shownSubtitle(), "src");
}

TEST_F(MoreCopyFlow, MergeCopiesTheRedactedText) {
  // The value is twelve z's in a row, so finding eight of them in the result would mean that a
  // good part of it had survived.
  files.write("p/config.py", "API_TOKEN = '" + std::string(12, 'z') + "'\n");
  files.write("p/.env", "x");
  run(MoreCopyMode::mergeForAI, {files / "p/config.py", files / "p/.env"});
  const QString text = QGuiApplication::clipboard()->text();
  // The fence language comes from the .py file, and the heading holds the bare file name, not the
  // full path.
  EXPECT_TRUE(text.startsWith("### `config.py`\n```python\n")) << text.toStdString();
  EXPECT_FALSE(text.contains("zzzzzzzz"));
  EXPECT_EQ(shownTitle(), "Merged Files for AI");
  // The card cuts a long subtitle in the middle; its ends are what the merge reported.
  EXPECT_TRUE(toast.panel()->shownSubtitle().startsWith("1 files · ~"));
  EXPECT_TRUE(toast.panel()->shownSubtitle().endsWith(" · 1 secret(s) redacted"));
}

TEST_F(MoreCopyFlow, NothingToMergeLeavesTheClipboardAlone) {
  QGuiApplication::clipboard()->setText("earlier");
  // The length 5 is given because the bytes end in a NUL; built from the pointer alone, the string
  // would stop after 4. The key file is blocked by its name and the image skipped as binary, and
  // the subtitle mentions only the blocked one.
  run(MoreCopyMode::mergeForAI, {files.write("id_rsa", "k"), files.write("b.png", std::string("\x89PNG\0", 5))});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "earlier");
  EXPECT_EQ(shownTitle(), "No Text Files to Merge");
  EXPECT_EQ(toast.panel()->shownSubtitle(), "Blocked 1 sensitive file(s)");
}

TEST_F(MoreCopyFlow, AFileTheRedactorCouldNotFinishIsReportedAsUnchecked) {
  std::string slow;
  // 20000 times 5 letters makes one unbroken run of 100000 characters.
  for (int i = 0; i < 20000; ++i) slow += "token";  // more than the redactor's time allows
  QGuiApplication::clipboard()->setText("earlier");
  run(MoreCopyMode::mergeForAI, {files.write("dump.txt", slow)});
  // A file that was not fully checked must not be copied, so the earlier text stays.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "earlier");
  EXPECT_EQ(shownTitle(), "No Text Files to Merge");
  EXPECT_EQ(toast.panel()->shownSubtitle(), "Skipped files that could not be checked for secrets in time");
}

TEST_F(MoreCopyFlow, EmptyTreeShowsNothing) {
  // The path was never created, so the tree is empty and there is nothing to announce.
  run(MoreCopyMode::directoryTree, {files / "gone"});
  EXPECT_FALSE(toast.isVisible());
}

TEST_F(MoreCopyFlow, ARefusedCopyIsReportedNotClaimed) {
  // Calls the last step directly with a copy function that always refuses, which avoids the need
  // for a clipboard that really fails.
  finishMoreCopy(*delegate, std::string("src/"), {"/src"}, [](const std::string&) { return false; });
  EXPECT_EQ(shownTitle(), "Copy Failed");
  EXPECT_TRUE(log.contains("Copy failed: the clipboard did not accept the text"));
}

// The whole path: Files' Open call on the session bus, the running application on the X
// display, and another program reading the clipboard.
TEST(MoreCopyEndToEnd, AnOpenedTreeURLPutsTheTreeOnTheClipboard) {
  // A display of its own: other tests own the shared display's clipboard at times.
  testing::XvfbDisplay display;
  if (!display.running()) GTEST_SKIP() << "needs Xvfb";
  testing::IsolatedEnvironment env;
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  testing::TempDir files;
  files.write("proj/src/main.c", "");
  files.write("proj/README.md", "");
  // Set before the process starts, because a child receives its environment at launch; it then
  // draws on the private X display.
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", "xcb"};
  testing::QuorvaneProcess app({"--login-item"});
  // Both waits come before the token is read and the call is made: the name must be owned for the
  // call to arrive, and the message tells that startup is done.
  ASSERT_TRUE(bus.waitForName("local.quorvane", 60s)) << app.output();
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();

  // The token is read from the shared folder of the running application, and the URL is built with
  // it so that the application accepts the request.
  const std::string token = testing::readFile(env.sharedFolder() / ".ipc_token");
  const std::string url = *QuorvaneAction{QuorvaneAction::MoreCopy{MoreCopyMode::directoryTree,
                                                                   {files / "proj"}}}
                               .makeURL(token);
  // Open takes an array of URIs and a dictionary of platform data, written here in GVariant text
  // form; the dictionary is empty.
  testing::programOutput({"gdbus", "call", "--session", "--dest", "local.quorvane", "--object-path",
                          "/local/quorvane", "--method", "org.freedesktop.Application.Open",
                          "['" + url + "']", "{}"});
  // Folders come before files: src/ precedes README.md although R sorts before s. The bar in front
  // of main.c shows that its parent has a later sibling.
  const std::string expected = "proj/\n├── src/\n│   └── main.c\n└── README.md";
  std::string clipboard;
  // The call may return before the tree is copied, so the clipboard is polled. The pauses add up
  // to at most 30 seconds, 300 times 100 ms, plus the time xclip takes.
  for (int i = 0; i < 300 && clipboard != expected; ++i) {
    clipboard = testing::programOutput({"xclip", "-o", "-selection", "clipboard"});
    if (clipboard != expected) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(clipboard, expected) << app.output();
}

}  // namespace
}  // namespace quorvane
