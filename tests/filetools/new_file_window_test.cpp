/*
 * Drives the real new-file window through key presses, button clicks and close calls, then checks
 * what it reports and what lands on disk. The fixture's open() sets the language before it builds
 * the window on a temporary folder, and the window's two callbacks record into created_ and
 * closed_. A test therefore reads its outcome from those two members, the folder and the widgets.
 * The counters live as long as the fixture, so a test that opens several windows sees closed_ add
 * up across them.
 */
#include "Quorvane/filetools/new_file_window.h"
#include "Quorvane/filetools/elided_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/filetools/source_templates.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::sourceTemplates;
using testing::ScopedEnv;
using testing::TempDir;

class NewFileWindowTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so the returned window must be destroyed before it; a local
  // unique_ptr in the test body does that.
  std::unique_ptr<NewFileWindowController> open(const char* language = "en") {
    // Must come before the window is built, as the expected texts depend on this setting. On a
    // second call in one test, emplace destroys the previous override before it makes the new one.
    language_.emplace("LANGUAGE", language);
    auto window = std::make_unique<NewFileWindowController>(
        dir_.path(), sourceTemplates(), [this](const fs::path& p) { created_.push_back(p); },
        [this] { ++closed_; });
    window->show();
    QApplication::processEvents();
    return window;
  }

  // sendEvent delivers before it returns and takes no ownership, which is why the events can sit
  // on the stack. The final processEvents runs whatever the key press posted for later.
  static void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
    QApplication::processEvents();
  }

  testing::IsolatedEnvironment env_;
  // Declared after env_, so it is destroyed first and the language override ends while the
  // isolated environment still exists.
  std::optional<ScopedEnv> language_;
  TempDir dir_;
  std::vector<fs::path> created_;
  int closed_ = 0;
};

TEST_F(NewFileWindowTest, ReturnCreatesTheSuggestedNameOnce) {
  auto window = open();
  EXPECT_EQ(window->field()->text(), "notes.md");
  // focusWidget() gives the child that last asked for focus, so this holds even if the platform
  // never makes the window active.
  EXPECT_EQ(window->focusWidget(), window->field());

  press(window->field(), Qt::Key_Return);
  // An assertion that stops the test, because the next line indexes the vector.
  ASSERT_EQ(created_.size(), 1u);
  EXPECT_EQ(created_[0], dir_.path() / "notes.md");
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "notes.md"));
  EXPECT_EQ(closed_, 1);
  EXPECT_FALSE(window->isVisible());
  // isHidden() tells whether the label itself was hidden. isVisible() would be false here anyway,
  // since the whole window is gone.
  EXPECT_TRUE(window->errorLabel()->isHidden());

  // A stray second Return or close after the window went away does nothing more.
  press(window->field(), Qt::Key_Return);
  window->close();
  EXPECT_EQ(created_.size(), 1u);
  EXPECT_EQ(closed_, 1);
}

TEST_F(NewFileWindowTest, ErrorsStayInTheWindow) {
  dir_.write("notes.md", "mine");
  auto window = open("zh_CN");
  press(window->field(), Qt::Key_Return);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->errorLabel()->isHidden());
  EXPECT_EQ(window->errorLabel()->text(), "文件“notes.md”已存在，未覆盖原有文件。");
  EXPECT_EQ(window->field()->text(), "notes.md");
  EXPECT_EQ(readFile(dir_.path() / "notes.md"), "mine");

  // One name for each part of the message: a leading slash, an empty segment between two slashes,
  // and a parent reference. The same window takes all three, so a refused name must leave it
  // usable.
  for (const char* typed : {"/", "a//b.md", ".."}) {
    window->field()->setText(typed);
    window->createButton()->click();
    EXPECT_EQ(window->errorLabel()->text(), "文件名不合法，不能包含 \"..\"、空路径段或以斜杠开头。")
        << typed;
  }

  // Correcting the name and pressing Create again succeeds.
  window->field()->setText("docs/plan.json");
  window->createButton()->click();
  ASSERT_EQ(created_.size(), 1u);
  EXPECT_EQ(created_[0], dir_.path() / "docs/plan.json");
  EXPECT_EQ(closed_, 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(NewFileWindowTest, EscapeAndCloseCancel) {
  {
    auto window = open();
    press(window->field(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed_, 1);
  }
  {
    auto window = open();
    window->cancelButton()->click();
    EXPECT_EQ(closed_, 2);
  }
  {
    auto window = open();
    window->close();
    EXPECT_EQ(closed_, 3);
  }
  // Checked after all three ways out, so neither the callback nor the folder may show a trace of
  // any of them.
  EXPECT_TRUE(created_.empty());
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(NewFileWindowTest, ExtensionChipsRewriteTheName) {
  // Field text, chosen extension, expected name. Only the last suffix is swapped (a.tar.gz becomes
  // a.tar.txt), a leading dot does not start a suffix (.env becomes .env.md), outer spaces are
  // trimmed, and a blank field falls back to "untitled".
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"docs/plan.json", "md", "docs/plan.md"}, {"notes.md", "csv", "notes.csv"},
      {"", "txt", "untitled.txt"},              {"   ", "txt", "untitled.txt"},
      {".env", "md", ".env.md"},                {"a.tar.gz", "txt", "a.tar.txt"},
      {" Plan ", "docx", "Plan.docx"},
  };
  for (const auto& [field, ext, expected] : cases) {
    EXPECT_EQ(applyExtension(field, ext), expected) << field;
  }

  auto window = open();
  window->field()->setText("docs/plan.json");
  window->extensionButton("pptx")->click();
  EXPECT_EQ(window->field()->text(), "docs/plan.pptx");
  std::vector<QString> labels;
  for (auto ext : NewFileWindowController::quickExtensions) {
    labels.push_back(window->extensionButton(ext)->text());
  }
  // Compares order as well as text, so reordering quickExtensions fails here too.
  EXPECT_EQ(labels, (std::vector<QString>{".md", ".txt", ".json", ".docx", ".xlsx", ".pptx", ".csv"}));

  // Return after a chip still creates: the chips never take the default action.
  press(window->field(), Qt::Key_Return);
  ASSERT_EQ(created_.size(), 1u);
  // The new file must match the pptx template byte for byte, which shows that the rewritten
  // extension also picks the content.
  EXPECT_EQ(readFile(created_[0]), readFile(sourceTemplates() / "blank.pptx"));
}

TEST_F(NewFileWindowTest, FixedSizeThatGrowsOnlyForALongError) {
  auto window = open();
  EXPECT_EQ(window->size(), QSize(440, 220));
  // Equal minimum and maximum sizes are what stop the user from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  // The window manager is told the buttons: close only, no maximise or minimise.
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));

  // A name that exists, under a long folder path: the message wraps and must stay readable.
  std::string longName;
  for (int i = 0; i < 12; ++i) longName += "quarterly report draft ";
  longName += "final.md";
  dir_.write(longName, "mine");
  window->field()->setText(QString::fromStdString(longName));
  window->createButton()->click();
  // Qt applies layout changes through posted events, so the sizes below are settled only after
  // this call.
  QApplication::processEvents();
  EXPECT_EQ(window->width(), 440);
  EXPECT_GT(window->height(), 220);
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  QLabel* error = window->errorLabel();
  // heightForWidth() is the height the wrapped text needs at the label's present width; anything
  // less would cut off lines.
  EXPECT_GE(error->height(), error->heightForWidth(error->width()));
  EXPECT_LE(error->geometry().bottom(), window->cancelButton()->geometry().top());
}

TEST_F(NewFileWindowTest, ShowsTheFolderElidedInTheMiddle) {
  auto window = open();
  // Looked up by type, and null if the window has no such child, hence the assertion before use.
  auto* path = window->findChild<ElidedLabel*>();
  ASSERT_TRUE(path);
  const QString full = QString::fromStdString(dir_.path().string());
  EXPECT_EQ(path->fullText(), full);
  EXPECT_EQ(path->toolTip(), full);
  EXPECT_FALSE(path->text().isEmpty());
  EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->width());

  // Sixty pixels is too narrow for the path. The ellipsis (U+2026) must appear while the first and
  // last characters survive, so the cut falls between them. No event loop runs in between, so the
  // label has to adapt during the resize itself.
  path->resize(60, path->height());
  EXPECT_TRUE(path->text().contains(QChar(0x2026)));
  EXPECT_TRUE(path->text().startsWith(full.left(1)));
  EXPECT_TRUE(path->text().endsWith(full.right(1)));
}

// Opens a fresh window for each language, since open() sets the language before construction.
TEST_F(NewFileWindowTest, TextsFollowTheLanguage) {
  {
    auto window = open("en");
    EXPECT_EQ(window->windowTitle(), "New File");
    EXPECT_EQ(window->cancelButton()->text(), "Cancel");
    EXPECT_EQ(window->createButton()->text(), "Create");
    EXPECT_EQ(window->field()->placeholderText(), "e.g. README.md or docs/spec.json");
  }
  {
    auto window = open("zh_CN");
    EXPECT_EQ(window->windowTitle(), "新建文件");
    EXPECT_EQ(window->cancelButton()->text(), "取消");
    EXPECT_EQ(window->createButton()->text(), "创建");
    EXPECT_EQ(window->field()->placeholderText(), "例如：README.md 或 docs/spec.json");
  }
}

}  // namespace
}  // namespace quorvane
