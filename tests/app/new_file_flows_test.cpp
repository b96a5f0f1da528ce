// The dispatcher's new-file cases: what the user sees after each request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "Quorvane/filetools/new_file_window.h"
#include "platform/desktop/reveal.h"
#include "tests/app/delegate_harness.h"
#include "tests/filetools/source_templates.h"
#include "tests/support/fake_file_manager.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::waitUntil;

// What an alert showed, copied out because the box is gone by the time a test compares it.
struct AlertText {
  QString text, informative;
};

// The bus and its file manager come before the delegate, so reveals reach the fake.
struct RevealSink {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::SessionBus bus;
  testing::FakeFileManager fileManager;
};

// The bases are built from left to right, so their order here is what puts the bus ahead of the
// delegate. The folder is a member, so it is built after them and removed first.
struct NewFileFlows : ::testing::Test, RevealSink, testing::DelegateHarness {
  testing::TempDir folder;

  // The ASSERT keeps the next lines from using a null panel, but it ends only this helper, not the
  // test that called it.
  void expectToast(const QString& title, const QString& subtitle) {
    ASSERT_TRUE(toast.panel());
    EXPECT_EQ(toast.panel()->titleText(), title);
    EXPECT_EQ(toast.panel()->shownSubtitle(), subtitle);
  }
  void expectRevealed(const fs::path& file) {
    // The file manager is told over the bus, so the call arrives late. The wait is over as soon as
    // one reveal has been recorded, which suits a single use per test.
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown().empty(); }));
    EXPECT_EQ(fileManager.shown().back(), QStringList{fileURI(file)});
  }
  // Runs `action`, reading and dismissing the error alert it brings up.
  std::optional<AlertText> alertFrom(const QuorvaneAction::Case& action) {
    // Stays empty when no alert appears, so callers check it before reading.
    std::optional<AlertText> seen;
    QTimer poll;
    // The alert is modal and blocks inside performAction, running an event loop of its own. Only
    // something driven by that loop can reach the box, hence a timer, which must be started before
    // the action.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // As read: without the invisible break points and joiners of paths.
        seen = AlertText{box->text(),
                         box->informativeText().remove(QChar(0x200B)).remove(QChar(0x2060))};
        // Ends the loop of the box, which lets performAction return.
        box->done(0);
      }
    });
    poll.start(10);
    delegate->performAction(QuorvaneAction{action});
    return seen;
  }
};

TEST_F(NewFileFlows, NewFileIsRevealedWithItsNotice) {
  delegate->performAction(QuorvaneAction{QuorvaneAction::NewFile{NewFileKind::word, folder.path()}});
  // The default name is Chinese even with the language set to English; only the notice is
  // translated.
  const fs::path created = folder / "未命名文档.docx";
  // The new document is a byte-for-byte copy of the blank template.
  EXPECT_EQ(readFile(created), readFile(testing::sourceTemplates() / "blank.docx"));
  expectToast("File Created", "未命名文档.docx");
  expectRevealed(created);
}

TEST_F(NewFileFlows, NewFileFailureNamesTheFolder) {
  const fs::path gone = folder / "gone";
  auto alert = alertFrom(QuorvaneAction::NewFile{NewFileKind::markdown, gone});
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->text, "Could Not Create File");
  // The folder is named once, on its own line.
  EXPECT_EQ(alert->informative,
            QString::fromStdString("No such file or directory\n\nDirectory: " + gone.string()));
  // A failure is told by the alert alone, without a toast.
  EXPECT_FALSE(toast.panel());
}

TEST_F(NewFileFlows, TemplateCopiesFromTheUserTemplates) {
  fs::create_directories(env.sharedFolder() / "Templates");
  // The temporary stream is closed at the end of the statement, so the template is complete before
  // the action copies it.
  std::ofstream(env.sharedFolder() / "Templates" / "Report.docx") << "report";
  delegate->performAction(
      QuorvaneAction{QuorvaneAction::TemplateNewFile{"Report.docx", folder.path()}});
  EXPECT_EQ(readFile(folder / "Report.docx"), "report");
  expectToast("Created from Template", "Report.docx");
  expectRevealed(folder / "Report.docx");

  // The failure alert gives the reason alone.
  auto alert = alertFrom(QuorvaneAction::TemplateNewFile{"../Report.docx", folder.path()});
  ASSERT_TRUE(alert.has_value());
  // The name "../Report.docx" would climb out of the Templates folder and is refused as invalid,
  // even though the real Report.docx exists.
  EXPECT_EQ(alert->text, "Could Not Create from Template");
  EXPECT_EQ(alert->informative,
            "The file name is not valid: it cannot contain \"..\" or an empty path component, or "
            "start with a slash.");
}

TEST_F(NewFileFlows, ClipboardTextSavedOrAnOrangeNotice) {
  // A heading and a task item make this Markdown, and the note is saved with the .md ending.
  QGuiApplication::clipboard()->setText("# Plan\n- [ ] write");
  delegate->performAction(QuorvaneAction{QuorvaneAction::PasteClipboardFile{folder.path()}});
  EXPECT_EQ(readFile(folder / "Clipboard Note.md"), "# Plan\n- [ ] write");
  expectToast("Saved Clipboard as File", "Clipboard Note.md");
  expectRevealed(folder / "Clipboard Note.md");

  // An empty clipboard offers neither image nor text. That ends in a toast, not in an alert.
  QGuiApplication::clipboard()->clear();
  delegate->performAction(QuorvaneAction{QuorvaneAction::PasteClipboardFile{folder.path()}});
  expectToast("Clipboard Save Failed", "Clipboard does not contain supported image or text data.");
  // The one reveal is that of the first save; the failed one added none.
  EXPECT_EQ(fileManager.shown().size(), 1u);
}

TEST_F(NewFileFlows, CustomWindowLivesInTheListUntilItCloses) {
  delegate->performAction(QuorvaneAction{QuorvaneAction::CustomNewFile{folder.path()}});
  ASSERT_EQ(delegate->newFileControllers.size(), 1u);
  // The window deletes itself after closing, and the QPointer lets the test see that without
  // touching freed memory.
  QPointer<NewFileWindowController> window =
      delegate->newFileControllers.at<NewFileWindowController>(0);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(delegate->hasOpenWindows());

  // The docs folder does not exist yet and is created along with the file. The toast names only
  // the last component, Plan.pptx.
  window->field()->setText("docs/Plan.pptx");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers the key before it returns, so the file can be read on the next lines
  // without waiting.
  QApplication::sendEvent(window->field(), &enter);
  const fs::path created = folder / "docs/Plan.pptx";
  EXPECT_EQ(readFile(created), readFile(testing::sourceTemplates() / "blank.pptx"));
  expectToast("File Created", "Plan.pptx");
  expectRevealed(created);
  // The list drops the window at once, while the object lives on until its deferred deletion is
  // processed, which the wait below forces.
  EXPECT_EQ(delegate->newFileControllers.size(), 0u);
  EXPECT_TRUE(waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  }));

  // Cancelled windows leave the list too, and nothing is created.
  delegate->performAction(QuorvaneAction{QuorvaneAction::CustomNewFile{folder.path()}});
  ASSERT_EQ(delegate->newFileControllers.size(), 1u);
  delegate->newFileControllers.at<NewFileWindowController>(0)->reject();
  EXPECT_EQ(delegate->newFileControllers.size(), 0u);
  // Still just the reveal of Plan.pptx: cancelling reveals nothing.
  EXPECT_EQ(fileManager.shown().size(), 1u);
}

}  // namespace
}  // namespace quorvane
