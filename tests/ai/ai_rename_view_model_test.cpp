/*
 * Drives the AI rename feature from the chosen files to the renamed ones, with a fake engine in
 * place of a real service. start() drops sensitive files, sends the rest with their previews and
 * fills one candidate row per file from the reply. Rows can then be edited or deselected, and
 * applySelected() renames the chosen ones and records a status in each. Results come back through
 * the event loop, so the tests wait for isLoading() to turn false before they look at the rows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <mutex>

#include "Quorvane/ai/ai_rename_names.h"
#include "Quorvane/ai/ai_rename_window_controller.h"
#include "Quorvane/ui/system_symbols.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;

// An engine that answers every request with `reply` and keeps what it was asked.
struct NamingEngine {
  // Guards requests, which the engine hook appends to while a test may be calling prompt().
  std::mutex lock;
  std::vector<std::vector<AIChatMessage>> requests;
  std::string reply;
  bool enabled = true;

  // Both hooks hold a pointer to this object, so it has to outlive the models that use them. They
  // read enabled and reply when called, so a test may still change these after handing the hooks
  // out.
  AIEngineHooks hooks() {
    return {[this] {
              AIConfig config;
              config.enabled = enabled;
              return config;
            },
            [this](const std::vector<AIChatMessage>& messages, const AIConfig&, const AIChunkHandler&,
                   std::stop_token) -> AIResult<std::string> {
              std::lock_guard guard(lock);
              requests.push_back(messages);
              return reply;
            }};
  }
  // The last message of the latest request, which is the one listing the files; empty as long as
  // nothing was sent.
  std::string prompt() {
    std::lock_guard guard(lock);
    return requests.empty() ? std::string() : requests.back().back().content;
  }
};

class AIRenameViewModelTest : public ::testing::Test {
 protected:
  // The members are built in this order and destroyed in reverse, so the isolated environment is
  // in place before the others and goes last.
  testing::IsolatedEnvironment home_;
  testing::ScopedEnv language_{"LANGUAGE", "en_US"};
  testing::TempDir dir_;
  NamingEngine engine_;
};

TEST_F(AIRenameViewModelTest, SensitiveFilesAreLeftOutAndNamesCleaned) {
  auto a = dir_.write("a.md", "Meeting notes for March");
  auto env = dir_.write(".env", "API_KEY=x");
  auto scan = dir_.write("x.PDF", "not really a pdf");
  // Three names come back for two files; the surplus one is ignored.
  engine_.reply = "Sure! ```json\n[\"notes.txt\", \"report:2024/final\", \"extra.md\"]\n``` Enjoy.";
  AIRenameWindowController controller({a, env, scan}, nullptr, engine_.hooks());
  EXPECT_EQ(controller.window()->size(), QSize(660, 360));
  auto& model = controller.viewModel();
  // A model counts as loading even before start() is called.
  EXPECT_TRUE(model.isLoading());
  model.start();
  // Sensitive files are sorted out within start() itself, so the count is there before any
  // waiting.
  EXPECT_EQ(model.blockedSecretsCount(), 1);
  ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
  EXPECT_FALSE(model.errorMessage());
  ASSERT_EQ(model.candidates().size(), 2u);
  // Names go to rows by position among the files that were sent: the second name belongs to x.PDF,
  // although that was the third file given. Each row keeps its own extension, so "notes.txt" turns
  // into "notes.md".
  EXPECT_EQ(model.candidates()[0].proposedName, "notes.md");
  EXPECT_EQ(model.candidates()[1].proposedName, "report-2024-final.PDF");
  EXPECT_TRUE(model.candidates()[1].selected);
  auto prompt = engine_.prompt();
  EXPECT_NE(prompt.find("\n1. current_name: a.md | preview: Meeting notes for March"), std::string::npos);
  // The file has a PDF's name but not its content, so it has no preview and the line ends after
  // the name. It is number 2 because the blocked file takes no number.
  EXPECT_TRUE(prompt.ends_with("\n2. current_name: x.PDF"));
  EXPECT_EQ(prompt.find(".env"), std::string::npos);
  EXPECT_EQ(engine_.requests[0][0].content, "You are a helpful file organization assistant. Return valid JSON only.");
}

TEST_F(AIRenameViewModelTest, SecretsInPreviewsNeverReachTheEngine) {
  const std::string key = "sk-" "proj-" "abcdefghijklmnopqrstuvwx";
  auto file = dir_.write("config.txt", "token = " + key + "\n");
  engine_.reply = "[]";
  AIRenameViewModel model({file}, engine_.hooks());
  model.start();
  ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
  EXPECT_EQ(engine_.prompt().find("abcdefgh"), std::string::npos);
  // No usable names: every row keeps its own.
  ASSERT_EQ(model.candidates().size(), 1u);
  EXPECT_EQ(model.candidates()[0].proposedName, "config.txt");
}

TEST_F(AIRenameViewModelTest, NothingToSendOrAnEngineOff) {
  // The file is blocked for its name; its content is a single letter. With nothing left to send,
  // start() fails at once, which is why no wait is needed.
  AIRenameViewModel secrets({dir_.write("id_rsa", "k")}, engine_.hooks());
  secrets.start();
  EXPECT_FALSE(secrets.isLoading());
  EXPECT_EQ(secrets.errorMessage(), "All selected files were blocked as sensitive secret files.");
  EXPECT_TRUE(engine_.requests.empty());

  // The fake engine answers whatever the flag says, so the refusal has to come from the model's
  // side after it has read the config hook.
  engine_.enabled = false;
  AIRenameViewModel off({dir_.write("a.txt", "a")}, engine_.hooks());
  off.start();
  ASSERT_TRUE(waitUntil([&] { return !off.isLoading(); }));
  EXPECT_EQ(off.errorMessage(), AIClientError::disabled().localizedDescription());
  EXPECT_FALSE(off.canApply());

  // One path more than the maximum. The repeats are not merged, and the refusal comes directly
  // from start().
  std::vector<fs::path> many(kMaximumRenameFiles + 1, dir_ / "a.txt");
  AIRenameViewModel tooMany(many, engine_.hooks());
  tooMany.start();
  EXPECT_FALSE(tooMany.isLoading());
  EXPECT_NE(tooMany.errorMessage()->find(std::to_string(kMaximumRenameFiles)), std::string::npos);
}

TEST_F(AIRenameViewModelTest, ApplyNeverOverwrites) {
  auto a = dir_.write("a.txt", "A");
  auto b = dir_.write("b.txt", "B");
  auto c = dir_.write("c.txt", "C");
  auto d = dir_.write("d.txt", "D");
  dir_.write("taken.txt", "keep me");
  // One outcome per row: a taken name, a free one, the file's own name, and one that is free now
  // but taken before the apply.
  engine_.reply = R"(["taken.txt", "fresh.txt", "c.txt", "late.txt"])";
  AIRenameViewModel model({a, b, c, d}, engine_.hooks());
  model.start();
  ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
  // Appears between the proposal and the apply.
  dir_.write("late.txt", "arrived late");
  // Edited names are cleaned too: the spaces go, the slash becomes a dash and .txt is added,
  // giving "fresh-er.txt".
  model.setProposedName(1, "  fresh/er  ");
  EXPECT_EQ(model.applySelected(), 1);
  // A reference, not a copy: the checks after the second apply read the updated rows through it.
  const auto& rows = model.candidates();
  EXPECT_EQ(rows[0].status, "Exists, skipped");
  EXPECT_EQ(rows[1].status, "Renamed");
  EXPECT_FALSE(rows[1].selected);
  EXPECT_EQ(rows[2].status, "Unchanged");
  EXPECT_EQ(rows[3].status, "Exists, skipped");
  // Keeping one's own name is not a failure; being skipped for an existing target is.
  EXPECT_EQ((std::vector<bool>{rows[0].statusIsFailure, rows[1].statusIsFailure, rows[2].statusIsFailure,
                               rows[3].statusIsFailure}),
            (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(testing::readFile(dir_ / "taken.txt"), "keep me");
  EXPECT_EQ(testing::readFile(dir_ / "late.txt"), "arrived late");
  EXPECT_EQ(testing::readFile(dir_ / "fresh-er.txt"), "B");
  EXPECT_TRUE(fs::exists(a) && fs::exists(d));

  // Applying again with the renamed row chosen once more: its file is gone.
  model.setSelected(0, false);
  model.setSelected(2, false);
  model.setSelected(3, false);
  // The rename cleared this row's selection, so it has to be chosen again for a second try.
  model.setSelected(1, true);
  model.setProposedName(1, "other.txt");
  EXPECT_EQ(model.applySelected(), 0);
  // The row still has b.txt as its source, which the first apply moved away. The status is the
  // system's own text for ENOENT.
  EXPECT_EQ(rows[1].status, std::error_code(ENOENT, std::system_category()).message());
  EXPECT_TRUE(rows[1].statusIsFailure);
}

TEST_F(AIRenameViewModelTest, LongNamesFitTheFileSystemAndFailuresShowInRed) {
  // Overrides the English set by the fixture for the length of this test.
  testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
  auto a = dir_.write("scan.pdf", "x");
  auto b = dir_.write("b.txt", "B");
  dir_.write("taken.txt", "keep");
  // 11 + 400 + 4 = 415 bytes. Cut to 255, the date and the extension stay and 240 of the x's are
  // left.
  const std::string longName = "2026-03-14 " + std::string(400, 'x') + ".pdf";
  engine_.reply = "[\"" + longName + "\", \"taken.txt\"]";
  AIRenameWindowController controller({a, b}, nullptr, engine_.hooks());
  controller.window()->show();
  auto& model = controller.viewModel();
  model.start();
  ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
  const std::string proposed = model.candidates()[0].proposedName;
  EXPECT_EQ(proposed.size(), 255u);
  EXPECT_TRUE(proposed.starts_with("2026-03-14 xxx"));
  EXPECT_TRUE(proposed.ends_with(".pdf"));
  // The field shows the name from its start.
  auto fields = controller.window()->findChildren<QLineEdit*>();
  ASSERT_EQ(fields.size(), 2u);
  // A line edit scrolls to its cursor, so position 0 keeps the date in view when the name is wider
  // than the field.
  EXPECT_EQ(fields[0]->cursorPosition(), 0);

  EXPECT_EQ(model.applySelected(), 1);
  EXPECT_EQ(model.candidates()[0].status, "已重命名");
  EXPECT_TRUE(fs::exists(dir_ / proposed));
  EXPECT_EQ(model.candidates()[1].status, "目标已存在，跳过");
  std::vector<QLabel*> statuses;
  for (auto* label : controller.window()->findChildren<QLabel*>()) {
    if (label->text() == "已重命名" || label->text() == "目标已存在，跳过") statuses.push_back(label);
  }
  ASSERT_EQ(statuses.size(), 2u);
  for (auto* label : statuses) {
    // The style sheet has to contain the colour's hex name: green for the renamed row, red for the
    // skipped one.
    const QColor expected = systemColor(label->text() == "已重命名" ? SystemColor::green : SystemColor::red);
    EXPECT_NE(label->styleSheet().indexOf(expected.name()), -1) << label->text().toStdString();
  }

  // The apply button has room on both sides of its text.
  auto* apply = controller.window()->findChild<QPushButton*>("apply");
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->text(), "确认重命名选中项");
  // At least 12 pixels on either side of the text.
  EXPECT_GE(apply->width(), apply->fontMetrics().horizontalAdvance(apply->text()) + 2 * 12);
}

TEST_F(AIRenameViewModelTest, TheApplyButtonWaitsForSelectedRows) {
  engine_.reply = R"(["b.txt"])";
  AIRenameWindowController controller({dir_.write("a.txt", "a")}, nullptr, engine_.hooks());
  auto* apply = controller.window()->findChild<QPushButton*>("apply");
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->text(), "Apply Selected");
  controller.viewModel().start();
  // No event loop has run since start(), so the reply can't have arrived and the button is still
  // off.
  EXPECT_FALSE(apply->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !controller.viewModel().isLoading(); }));
  EXPECT_TRUE(apply->isEnabled());
  // This was the only row, so the button goes off at once, without waiting for events.
  controller.viewModel().setSelected(0, false);
  EXPECT_FALSE(apply->isEnabled());
}

}  // namespace
}  // namespace quorvane
