// What a capture and a pinned image turn into: the clipboard, a PNG file, a pinned panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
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

QImage capture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  return image;
}

struct Home {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
};

struct CaptureFlows : Home, testing::DelegateHarness, ::testing::Test {
  testing::TempDir folder;
  std::vector<std::string> proposed;
  std::vector<std::optional<fs::path>> answers;

  CaptureFlows() {
    delegate = std::make_unique<ZandrellAppDelegate>(ZandrellAppDelegate::Environment{
        .scheduler = &clock,
        .preferences = [this] { return prefs; },
        .toast = &toast,
        .terminate = [] {},
        .chooseSaveLocation = [this](const std::string& name) -> std::optional<fs::path> {
          proposed.push_back(name);
          if (answers.empty()) return std::nullopt;
          auto next = answers.front();
          answers.erase(answers.begin());
          return next;
        }});
  }

  void expectToast(const std::string& title, const std::string& subtitle) {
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
  const fs::path missing = folder.path() / "gone" / "shot.png";
  answers = {missing, folder.path() / "second.png"};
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
  EXPECT_EQ(proposed.size(), 3u);
  EXPECT_EQ(delegate->lifecycle().activeBackgroundJobs(), 0);
}

TEST_F(CaptureFlows, ASaveIntoAReadOnlyFolderAsksAgainAndWritesNothingThere) {
  testing::TempDir readOnly;
  ::chmod(readOnly.path().c_str(), 0555);
  {
    testing::WithoutFileAccessOverride asAUser;
    answers = {readOnly.path() / "shot.png"};
    answerNextAlert("Cancel");
    delegate->saveScreenshot(capture(20, 20));
  }
  ::chmod(readOnly.path().c_str(), 0755);
  EXPECT_EQ(proposed.size(), 1u);
  EXPECT_TRUE(fs::is_empty(readOnly.path()));
  EXPECT_FALSE(toast.panel());
}

TEST_F(CaptureFlows, CancellingTheDialogSavesNothing) {
  delegate->saveScreenshot(capture(20, 20));
  EXPECT_EQ(proposed.size(), 1u);
  EXPECT_TRUE(fs::is_empty(folder.path()));
  EXPECT_FALSE(toast.panel());
}

TEST_F(CaptureFlows, PinShowsAPanelAtTheCapturedPlaceUntilItCloses) {
  delegate->handleCaptureOutcome({CaptureOutcome::Pin{capture(60, 40), QRectF(300, 200, 60, 40)}});
  auto* panel = delegate->pinnedPanels.at<PinnedImagePanel>(0);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->geometry(), QRect(300, 200, 60, 40));
  EXPECT_TRUE(panel->isVisible());
  // Its copy item reports the pinned image.
  delegate->handlePinnedImageAction(PinnedImageAction::copy, panel->image(), QRectF(300, 200, 60, 40));
  expectToast("Pinned Image Copied", "");
  panel->closePinnedImage();
  EXPECT_TRUE(delegate->pinnedPanels.empty());
}

}  // namespace
}  // namespace quorvane
