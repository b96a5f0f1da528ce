// What a capture and a pinned image turn into: the clipboard, a PNG file, a pinned panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>
#include <sys/stat.h>

#include <filesystem>

#include "Quorvane/capture/freeze_capture_controller.h"
#include "Quorvane/capture/pinned_image_panel.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/file_access_override.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

using testing::answerNextAlert;

// The fill is needed because a QImage made from a size starts with uninitialised pixels. The
// colour is arbitrary: the tests compare sizes.
QImage capture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  return image;
}

// Must stay the first base of the fixture, so the environment and the language are in place before
// the harness builds its delegate. The expected texts are the English ones.
struct Home {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
};

struct CaptureFlows : Home, testing::DelegateHarness, ::testing::Test {
  testing::TempDir folder;
  std::vector<std::string> proposed;
  std::vector<std::optional<fs::path>> answers;

  CaptureFlows() {
    // Replaces the delegate the harness built, which has no chooseSaveLocation. The lambda uses
    // `proposed` and `answers`, which exist by the time this body runs.
    delegate = std::make_unique<ZandrellAppDelegate>(ZandrellAppDelegate::Environment{
        .scheduler = &clock,
        .preferences = [this] { return prefs; },
        .toast = &toast,
        .terminate = [] {},
        .chooseSaveLocation = [this](const std::string& name) -> std::optional<QString> {
          proposed.push_back(name);
          // The proposal is recorded even when no answer is left, and running out of answers acts
          // as a cancelled dialog. Otherwise each call uses up the front answer.
          if (answers.empty()) return std::nullopt;
          auto next = answers.front();
          answers.erase(answers.begin());
          // As a file dialog names it: a byte that is not UTF-8 shows as a replacement character.
          return next ? std::optional(QFile::decodeName(QByteArray::fromStdString(next->string()))) : std::nullopt;
        }});
  }

  void expectToast(const std::string& title, const std::string& subtitle) {
    // A failed ASSERT leaves just this helper, which prevents the null access below; the calling
    // test goes on.
    ASSERT_TRUE(toast.panel());
    EXPECT_EQ(toast.panel()->titleText().toStdString(), title);
    EXPECT_EQ(toast.panel()->shownSubtitle().toStdString(), subtitle);
  }
};

TEST_F(CaptureFlows, CopyPutsOnePNGOnTheClipboard) {
  delegate->handleCaptureOutcome({CaptureOutcome::Copy{capture(144, 90)}});
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data && data->hasFormat("image/png"));
  QImage copied;
  ASSERT_TRUE(copied.loadFromData(data->data("image/png"), "PNG"));
  EXPECT_EQ(copied.size(), QSize(144, 90));
  expectToast("Screenshot Copied", "144 × 90");
  // A job left held here would keep a non-resident application from quitting.
  EXPECT_EQ(delegate->lifecycle().activeBackgroundJobs(), 0);
}

TEST_F(CaptureFlows, SaveWritesThePNGWhereTheUserChose) {
  answers = {folder.path() / "shot.png"};
  delegate->handleCaptureOutcome({CaptureOutcome::Save{capture(40, 30)}});
  ASSERT_EQ(proposed.size(), 1u);
  EXPECT_TRUE(QRegularExpression("^Quorvane-\\d{8}-\\d{6}\\.png$").match(QString::fromStdString(proposed[0])).hasMatch())
      << proposed[0];
  QImage saved(QString::fromStdString((folder.path() / "shot.png").string()));
  EXPECT_EQ(saved.size(), QSize(40, 30));
  expectToast("Screenshot Saved", "shot.png");
  EXPECT_EQ(delegate->lifecycle().activeBackgroundJobs(), 0);
}

TEST_F(CaptureFlows, AFailedSaveAsksAgainAndLeavesNoPartialFile) {
  // The folder "gone" is never created, so the write fails, and the save must not create it
  // either.
  const fs::path missing = folder.path() / "gone" / "shot.png";
  answers = {missing, folder.path() / "second.png"};
  // Armed before the save because the alert is modal: the call below does not return until a
  // button is pressed.
  answerNextAlert("Choose Location Again");
  delegate->saveScreenshot(capture(20, 20));
  EXPECT_EQ(proposed.size(), 2u);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_TRUE(fs::exists(folder.path() / "second.png"));

  // Cancel after a failure ends the flow without a notice.
  toast.dismiss();
  answers = {missing};
  answerNextAlert("Cancel");
  delegate->saveScreenshot(capture(20, 20));
  // The count runs on from 2. Cancelling must not open the dialog again, which would make it 4.
  EXPECT_EQ(proposed.size(), 3u);
  EXPECT_EQ(delegate->lifecycle().activeBackgroundJobs(), 0);
}

// Answers the next alert with `button`, keeping what it said in `said`.
void answerNextAlertReading(const QString& button, std::shared_ptr<QString> said) {
  QTimer::singleShot(20, [button, said] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // No alert is up yet, so try again in 20 ms. `said` is shared because the timer fires after
    // this function has returned.
    if (!box) return answerNextAlertReading(button, said);
    *said = box->informativeText().isEmpty() ? box->text() : box->informativeText();
    for (QAbstractButton* b : box->buttons()) {
      // A title that matches no button leaves the alert open with no further try, so `button` must
      // be in the language of the alert.
      if (b->text() == button) return b->click();
    }
  });
}

TEST_F(CaptureFlows, ASaveIntoAReadOnlyFolderAsksAgainInTheInterfaceLanguage) {
  testing::TempDir readOnly;
  ::chmod(readOnly.path().c_str(), 0555);
  struct Case {
    const char* language;
    const char* cancel;
    std::string reason;
  };
  const Case cases[] = {{"en", "Cancel", "You don't have permission to write in this folder."},
                        {"zh_CN", "取消", "没有在此文件夹中写入的权限。"}};
  for (const Case& c : cases) {
    testing::ScopedEnv language("LANGUAGE", c.language);
    // Mode 0555 does not stop a process with root's right to override permissions, so this has to
    // be in scope during the save.
    testing::WithoutFileAccessOverride asAUser;
    answers = {readOnly.path() / "shot.png"};
    auto said = std::make_shared<QString>();
    answerNextAlertReading(QString::fromUtf8(c.cancel), said);
    delegate->saveScreenshot(capture(20, 20));
    EXPECT_EQ(said->toStdString(), c.reason) << c.language;
  }
  ::chmod(readOnly.path().c_str(), 0755);
  // Two languages with one dialog each: Cancel ends the flow without asking for another place.
  EXPECT_EQ(proposed.size(), 2u);
  EXPECT_TRUE(fs::is_empty(readOnly.path()));
  EXPECT_FALSE(toast.panel());
}

TEST_F(CaptureFlows, TheScreenshotGoesIntoAFolderWhoseNameIsNotUTF8) {
  // 0xE9 opens a three-byte UTF-8 sequence that never continues, so the name cannot pass through a
  // QString as ordinary text.
  const fs::path odd = folder.path() / std::string("caf\xe9");  // Latin-1, as old disks name it
  fs::create_directory(odd);
  answers = {odd / "shot.png"};
  answerNextAlert("Cancel");  // a failed write asks again; it must not fail
  delegate->saveScreenshot(capture(20, 20));
  // Looks the file up by the original bytes, so a file written under a replacement character would
  // not count.
  EXPECT_TRUE(fs::exists(odd / "shot.png"));
  expectToast("Screenshot Saved", "shot.png");
}

TEST_F(CaptureFlows, CancellingTheDialogSavesNothing) {
  // `answers` is empty, so the chooser returns nullopt after recording one proposal.
  delegate->saveScreenshot(capture(20, 20));
  EXPECT_EQ(proposed.size(), 1u);
  EXPECT_TRUE(fs::is_empty(folder.path()));
  EXPECT_FALSE(toast.panel());
}

TEST_F(CaptureFlows, PinShowsAPanelAtTheCapturedPlaceUntilItCloses) {
  delegate->handleCaptureOutcome({CaptureOutcome::Pin{capture(60, 40), QRectF(300, 200, 60, 40)}});
  auto* panel = delegate->pinnedPanels.at<PinnedImagePanel>(0);
  ASSERT_TRUE(panel);
  // The panel covers exactly the captured rectangle, with no margin or frame added to the 60 × 40
  // image.
  EXPECT_EQ(panel->geometry(), QRect(300, 200, 60, 40));
  EXPECT_TRUE(panel->isVisible());
  // Its copy item reports the pinned image.
  delegate->handlePinnedImageAction(PinnedImageAction::copy, panel->image(), QRectF(300, 200, 60, 40));
  expectToast("Pinned Image Copied", "");
  panel->closePinnedImage();
  // Checked without running the event loop, so the delegate must drop the panel during the close
  // itself.
  EXPECT_TRUE(delegate->pinnedPanels.empty());
}

}  // namespace
}  // namespace quorvane
