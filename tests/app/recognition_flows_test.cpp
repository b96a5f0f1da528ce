/*
 * Checks text recognition from the request to what the user sees: a result window, a notice, or
 * the clipboard. Pictures are rendered into a temporary folder or in memory and given to the
 * delegate, which works on them as background jobs; the tests wait until its job count is back to
 * zero before they look at the outcome. A result with text opens a controller kept in the
 * delegate's ocrControllers, and a failure or an empty result shows only a toast title. Long runs
 * also depend on the harness clock, which a test has to advance itself before the progress window
 * appears.
 */
#include "Quorvane/app/recognition_flows.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/textrecognition/ocr_result_view_model.h"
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

  // An empty list gives a plain white picture of 500 by 120, which is readable as an image but has
  // no text. Otherwise the lines are rendered. The file lives as long as the fixture's temporary
  // folder.
  fs::path picture(const char* name, const std::vector<QString>& lines) {
    const fs::path path = files / name;
    QImage blank(500, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    (lines.empty() ? blank : testing::renderLines(lines)).save(QString::fromStdString(path.string()), "PNG");
    return path;
  }
  // ASSERT leaves only this helper, not the test that called it, so after a timeout the test still
  // runs its own checks.
  void waitForTheEnd() {
    ASSERT_TRUE(waitUntil([&] { return delegate->lifecycle().activeBackgroundJobs() == 0; }, 60000));
  }
  // Without a panel the title is empty, so a missing toast fails the comparison instead of
  // dereferencing null.
  QString shownTitle() const { return toast.panel() ? toast.panel()->titleText() : QString(); }
  OCRResultWindowController* window() const { return delegate->ocrControllers.at<OCRResultWindowController>(0); }
};

TEST_F(RecognitionFlow, AnImageFileFromTheFileManagerOpensTheWindowWithItsText) {
  const fs::path photo = picture("photo.png", {"Known words here"});
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{{photo}}});
  // This is checked before waiting, as the notice has to be up while the work is still going on.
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

  // The event loop gets a moment before the list is checked. The controller pointer must not be
  // used after this, since the list that held it is expected to be empty.
  controller->close();
  testing::spinEventLoop(50);
  EXPECT_TRUE(delegate->ocrControllers.empty());
}

TEST_F(RecognitionFlow, SeveralFilesGiveSectionsOfThoseWithText) {
  const std::vector<fs::path> urls = {picture("a.png", {"First picture"}), picture("b.png", {}),
                                      picture("c.png", {"Third picture"})};
  // Called directly, the function returns its result at once, so the joined text can be checked
  // without a window.
  const auto result = recognizeImageFiles(urls);
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(result.table);
  // rfind with position 0 can match only at the start, so this is a prefix test. The blank b.png
  // gets no heading, and a blank line parts the sections of a.png and c.png.
  EXPECT_EQ(result.text.rfind("=== a.png ===\n", 0), 0u) << result.text;
  EXPECT_NE(result.text.find("\n\n=== c.png ===\n"), std::string::npos) << result.text;
  EXPECT_EQ(result.text.find("b.png"), std::string::npos);
  EXPECT_EQ(imageFilesOCRTitle(urls), "Offline OCR (3 images)");
  EXPECT_EQ(imageFilesOCRTitle({"/x/photo.png"}), "OCR — photo.png");

  // The preference has to change before the action runs, because copying happens as part of
  // delivering the result.
  prefs.ocrAutoCopyToClipboard = false;
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{urls}});
  waitForTheEnd();
  ASSERT_TRUE(window());
  EXPECT_FALSE(window()->viewModel().allowsTable());
  EXPECT_FALSE(window()->viewModel().autoCopied());
}

TEST_F(RecognitionFlow, OneUnreadableFileShowsWhyInsteadOfNoText) {
  // The name ends in .png but the content is plain text, so the reading itself fails and the toast
  // gives the reason.
  const fs::path notImage = files.write("notes.png", "not a picture");
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{{notImage}}});
  waitForTheEnd();
  EXPECT_EQ(shownTitle(), "OCR Failed");
  EXPECT_TRUE(toast.panel()->shownSubtitle().startsWith("The file couldn’t be opened"))
      << toast.panel()->shownSubtitle().toStdString();
  EXPECT_TRUE(delegate->ocrControllers.empty());

  // A readable picture without text is a different outcome from a failed read and has its own
  // title.
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{{picture("blank.png", {})}}});
  waitForTheEnd();
  EXPECT_EQ(shownTitle(), "No Text Recognized");
}

TEST_F(RecognitionFlow, CapturedImages) {
  // A null image counts as a failure, while the white one below is read and found empty. For
  // captures that title is "No Text Found", not the "No Text Recognized" used for files.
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

TEST_F(RecognitionFlow, ManyFilesShowProgressAfterASecondAndClosingStopsTheRest) {
  const fs::path one = picture("one.png", {"Counted words"});
  std::vector<fs::path> urls;
  // The copies are p0.png to p11.png, which is where the " of 12…" in the progress text and the
  // last heading come from.
  for (int i = 0; i < 12; ++i) {
    const fs::path copy = files / ("p" + std::to_string(i) + ".png");
    fs::copy_file(one, copy);
    urls.push_back(copy);
  }
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{urls}});
  // The second passes on the harness clock, not in real time, so the recognition is still under
  // way when the window is checked.
  clock.advance(std::chrono::milliseconds(1000));
  // Still at work after a second: the window opens and says how far it is.
  OCRResultWindowController* progress = window();
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress->viewModel().isRecognizing());
  EXPECT_TRUE(progress->viewModel().countText().starts_with("Recognizing ")) << progress->viewModel().countText();
  EXPECT_TRUE(progress->viewModel().countText().ends_with(" of 12…")) << progress->viewModel().countText();
  waitForTheEnd();
  // The finished text must arrive in the window that showed the progress, so the pointer has to be
  // the same one.
  ASSERT_EQ(window(), progress);
  EXPECT_FALSE(progress->viewModel().isRecognizing());
  const std::string& text = progress->viewModel().text();
  EXPECT_EQ(text.rfind("=== p0.png ===\n", 0), 0u) << text;
  EXPECT_NE(text.find("=== p11.png ===\nCounted words"), std::string::npos) << text;
  EXPECT_TRUE(progress->viewModel().autoCopied());
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
  progress->close();
  testing::spinEventLoop(50);

  // Closing the window while the work goes on stops it: no window comes back and no notice.
  std::vector<fs::path> many;
  // The twelve files are repeated in turn: entry 12 is p0.png again and entry 399 is p3.png. The
  // list is long enough that closing the window finds plenty left to do.
  for (int i = 0; i < 400; ++i) many.push_back(urls[std::size_t(i) % urls.size()]);
  delegate->performAction(QuorvaneAction{QuorvaneAction::OcrImages{many}});
  clock.advance(std::chrono::milliseconds(1000));
  ASSERT_TRUE(window());
  window()->close();
  // Real time is measured here, as the point is how soon the job ends. waitForTheEnd alone would
  // accept up to 60 seconds.
  const auto closedAt = std::chrono::steady_clock::now();
  waitForTheEnd();
  EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(20)) << "the rest was not read";
  testing::spinEventLoop(50);
  EXPECT_TRUE(delegate->ocrControllers.empty());
  EXPECT_NE(shownTitle(), "No Text Recognized");
}

TEST(RecognitionProgressText, BothLanguagesGroupThousands) {
  testing::IsolatedEnvironment env;
  {
    // The inner block ends this setting before the next one is made, so the two language overrides
    // never overlap.
    testing::ScopedEnv language("LANGUAGE", "en");
    EXPECT_EQ(recognizingProgressText(1234, 10000), "Recognizing 1,234 of 10,000…");
    EXPECT_EQ(recognizingProgressText(7, 12), "Recognizing 7 of 12…");
  }
  testing::ScopedEnv language("LANGUAGE", "zh_CN");
  EXPECT_EQ(recognizingProgressText(1234, 10000), "正在识别第 1,234 张，共 10,000 张…");
}

}  // namespace
}  // namespace quorvane
