#include "Quorvane/app/recognition_flows.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/textrecognition/ocr_result_window_controller.h"
#include "shared/quorvane_action.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/textrecognition/rendered_text.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;

struct RecognitionFlow : ::testing::Test, testing::DelegateHarness {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::TempDir files;

  fs::path picture(const char* name, const std::vector<QString>& lines) {
    const fs::path path = files / name;
    QImage blank(500, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    (lines.empty() ? blank : testing::renderLines(lines)).save(QString::fromStdString(path.string()), "PNG");
    return path;
  }
  void waitForTheEnd() {
    ASSERT_TRUE(waitUntil([&] { return delegate->lifecycle().activeBackgroundJobs() == 0; }, 60000));
  }
  QString shownTitle() const { return toast.panel() ? toast.panel()->titleText() : QString(); }
  OCRResultWindowController* window() const { return delegate->ocrControllers.at<OCRResultWindowController>(0); }
};

TEST_F(RecognitionFlow, AnImageFileFromTheFileManagerOpensTheWindowWithItsText) {
  const fs::path photo = picture("photo.png", {"Known words here"});
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{{photo}}});
  EXPECT_EQ(shownTitle(), "Recognizing Text Offline…");
  waitForTheEnd();
  auto* controller = window();
  ASSERT_TRUE(controller) << shownTitle().toStdString();
  EXPECT_EQ(controller->window()->windowTitle(), "OCR — photo.png");
  EXPECT_NE(controller->viewModel().text().find("Known words"), std::string::npos);
  EXPECT_TRUE(controller->viewModel().allowsTable());
  // Auto-copy is on by default: the text was on the clipboard before the window showed.
  EXPECT_TRUE(controller->viewModel().autoCopied());
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), controller->viewModel().text());

  controller->close();
  testing::spinEventLoop(50);
  EXPECT_TRUE(delegate->ocrControllers.empty());
}

TEST_F(RecognitionFlow, SeveralFilesGiveSectionsOfThoseWithText) {
  const std::vector<fs::path> urls = {picture("a.png", {"First picture"}), picture("b.png", {}),
                                      picture("c.png", {"Third picture"})};
  const auto result = recognizeImageFiles(urls);
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(result.table);
  EXPECT_EQ(result.text.rfind("=== a.png ===\n", 0), 0u) << result.text;
  EXPECT_NE(result.text.find("\n\n=== c.png ===\n"), std::string::npos) << result.text;
  EXPECT_EQ(result.text.find("b.png"), std::string::npos);
  EXPECT_EQ(imageFilesOCRTitle(urls), "Offline OCR (3 images)");
  EXPECT_EQ(imageFilesOCRTitle({"/x/photo.png"}), "OCR — photo.png");

  prefs.ocrAutoCopyToClipboard = false;
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{urls}});
  waitForTheEnd();
  ASSERT_TRUE(window());
  EXPECT_FALSE(window()->viewModel().allowsTable());
  EXPECT_FALSE(window()->viewModel().autoCopied());
}

TEST_F(RecognitionFlow, OneUnreadableFileShowsWhyInsteadOfNoText) {
  const fs::path notImage = files.write("notes.png", "not a picture");
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{{notImage}}});
  waitForTheEnd();
  EXPECT_EQ(shownTitle(), "OCR Failed");
  EXPECT_TRUE(toast.panel()->shownSubtitle().startsWith("The file couldn’t be opened"))
      << toast.panel()->shownSubtitle().toStdString();
  EXPECT_TRUE(delegate->ocrControllers.empty());

  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{{picture("blank.png", {})}}});
  waitForTheEnd();
  EXPECT_EQ(shownTitle(), "No Text Recognized");
}

TEST_F(RecognitionFlow, CapturedImages) {
  QImage empty;
  delegate->recognizeCapturedImage(empty);
  waitForTheEnd();
  EXPECT_EQ(shownTitle(), "OCR Failed");

  QImage blank(300, 100, QImage::Format_RGB32);
  blank.fill(Qt::white);
  delegate->recognizeCapturedImage(blank);
  waitForTheEnd();
  EXPECT_EQ(shownTitle(), "No Text Found");

  delegate->recognizeCapturedImage(testing::renderLines({"Pinned words"}), pinnedImageOCRTitle());
  waitForTheEnd();
  ASSERT_TRUE(window());
  EXPECT_EQ(window()->window()->windowTitle(), "Pinned Image OCR");
  EXPECT_TRUE(window()->viewModel().allowsTable());
  EXPECT_EQ(captureOCRTitle(), "Capture Offline OCR");
}

}  // namespace
}  // namespace quorvane
