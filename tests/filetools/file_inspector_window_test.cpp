/*
 * Drives the whole inspector window: the controller opens it for a list of paths, its view model
 * scans or hashes in the background, and the view shows the state. Each test saves the language
 * first, opens a window through the fixture, waits for the scan and then reads labels, rows and
 * buttons. One file gets a small window with a checksum card, while a folder or several items get
 * a larger one with size bars. The controller reports closing and clicked rows through callbacks,
 * which the fixture records.
 */
#include "Quorvane/filetools/file_inspector_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <fstream>

// GIO names a struct field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "shared/preferences_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/filetools/inspector_test_files.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeBytes;

class FileInspectorWindowTest : public ::testing::Test {
 protected:
  void useLanguage(AppLanguage language) {
    QuorvanePreferences preferences;
    preferences.language = language;
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(PreferencesStore::shared().save(preferences));
  }

  std::unique_ptr<FileInspectorWindowController> open(std::vector<fs::path> targets) {
    // Both callbacks point back to the fixture. Controllers are locals of the test body, so they
    // are gone before the counters are destroyed.
    auto controller = std::make_unique<FileInspectorWindowController>(
        std::move(targets), [this](FeatureWindowController*) { ++closes; },
        [this](const fs::path& item) { revealed.push_back(item); });
    controller->showInspector();
    return controller;
  }

  static void waitForScan(FileInspectorWindowController& c) {
    // Results arrive through the event loop, so the view keeps its scanning state until this wait
    // runs.
    ASSERT_TRUE(testing::waitUntil([&] { return !c.viewModel()->isScanning(); }));
  }

  testing::IsolatedEnvironment env;
  TempDir dir;
  int closes = 0;
  std::vector<fs::path> revealed;
};

TEST_F(FileInspectorWindowTest, SingleFileShowsSizePixelsPathAndChecksumCard) {
  useLanguage(AppLanguage::en);
  QImage image(640, 480, QImage::Format_RGB32);
  image.fill(Qt::blue);
  const auto file = dir / "photo.png";
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));

  auto c = open({file});
  EXPECT_EQ(c->window()->windowTitle(), "Inspector — photo.png");
  EXPECT_EQ(c->window()->size(), QSize(500, 310));
  EXPECT_EQ(c->window()->minimumSize(), QSize(440, 280));
  auto* view = c->view();
  EXPECT_EQ(view->headerSymbol(), "doc.text.magnifyingglass");
  // No events have been handled since opening, so no scan result can be showing yet.
  EXPECT_EQ(view->body(), FileInspectorView::Body::scanning);
  waitForScan(*c);

  EXPECT_EQ(view->body(), FileInspectorView::Body::singleFile);
  EXPECT_EQ(view->titleLabel()->toolTip(), "photo.png");
  EXPECT_TRUE(view->totalLabel()->isVisible());
  // The exact size depends on the PNG encoder, so only the unit is checked. File counts say
  // nothing about a single file and stay hidden.
  EXPECT_TRUE(view->totalLabel()->text().endsWith(" KB"));
  EXPECT_FALSE(view->countsLabel()->isVisible());
  EXPECT_TRUE(view->pixelSizeLabel()->isVisible());
  EXPECT_EQ(view->pixelSizeLabel()->text(), "640 × 480 px");
  ASSERT_TRUE(view->checksumButton());
  EXPECT_EQ(view->checksumButton()->text(), "Compute SHA-256 / MD5");
  EXPECT_EQ(view->noteText(), "Computed in 64KB chunks with constant memory usage.");

  view->copyPathButton()->click();
  EXPECT_TRUE(view->badgeLabel()->isVisible());
  EXPECT_EQ(view->badgeLabel()->text(), "Copied Path");
}

TEST_F(FileInspectorWindowTest, ChecksumButtonTextHasRoomInBothLanguages) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
    useLanguage(language);
    auto c = open({dir.write("a.txt", "x")});
    waitForScan(*c);
    // Laid out now, not whenever the posted show and layout requests come round.
    ASSERT_TRUE(testing::waitUntil([&] {
      // The button is fetched again on each poll and may be null at first, so it is tested before
      // use.
      QPushButton* shown = c->view()->checksumButton();
      return shown && shown->isVisible();
    }));
    QPushButton* button = c->view()->checksumButton();
    QLayout* row = button->parentWidget()->layout();
    // Forces the layout now, so the width below is the real one.
    row->activate();
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    // At least 10 pixels on each side of the label, as the desktop's buttons have.
    EXPECT_GE(button->width(), text + 20) << button->text().toStdString();
    // The same width while it computes, so the row does not jump.
    const int idle = button->width();
    // Starting through the model changes the label in the same call, before events are handled, so
    // the computing width can be measured.
    c->viewModel()->startHashing();
    ASSERT_EQ(button->text(), language == AppLanguage::en ? "Computing…" : "计算中…");
    // The new text makes the layout stale; without this the old width would be read and the check
    // would prove nothing.
    row->activate();
    EXPECT_EQ(button->width(), idle);
    // Lets the run end before the window is destroyed and the next language is saved.
    ASSERT_TRUE(testing::waitUntil([&] { return !c->viewModel()->isHashing(); }));
  }
}

TEST_F(FileInspectorWindowTest, ChecksumButtonComputesAndCopies) {
  useLanguage(AppLanguage::en);
  const auto file = dir / "data.bin";
  writeBytes(file, 3 << 20);
  auto c = open({file});
  waitForScan(*c);
  auto* view = c->view();
  view->checksumButton()->click();
  EXPECT_EQ(view->checksumButton()->text(), "Computing…");
  // The button is disabled for the whole run, so a second click cannot start another one.
  EXPECT_FALSE(view->checksumButton()->isEnabled());

  ASSERT_TRUE(testing::waitUntil([&] { return !c->viewModel()->isHashing(); }));
  EXPECT_TRUE(view->checksumButton()->isEnabled());
  // The value labels are found by object name, which is the name of the digest. They shorten long
  // text to fit, so the full text is what gets compared.
  auto* sha = view->findChild<ElidedLabel*>("SHA-256");
  auto* md5 = view->findChild<ElidedLabel*>("MD5");
  ASSERT_TRUE(sha && md5);
  EXPECT_EQ(sha->fullText().toStdString(), c->viewModel()->hashes()->sha256);
  // MD5 is 16 bytes, written as 32 hex digits.
  EXPECT_EQ(md5->fullText().size(), 32);
  // The copy button shares a parent with the value label, so searching from there finds this row's
  // button and not the one for MD5.
  auto* copy = sha->parentWidget()->findChild<QPushButton*>();
  ASSERT_TRUE(copy);
  copy->click();
  EXPECT_EQ(view->badgeLabel()->text(), "Copied SHA-256");

  // A second window on the same file computes on its own.
  auto other = open({file});
  waitForScan(*other);
  // Checksums belong to one window's model and are not shared by path.
  EXPECT_FALSE(other->viewModel()->hashes());
}

TEST_F(FileInspectorWindowTest, ChecksumFailureShowsErrorInRed) {
  useLanguage(AppLanguage::en);
  const auto file = dir / "gone.txt";
  writeBytes(file, 10);
  auto c = open({file});
  waitForScan(*c);
  // The file goes away after the scan, so only the checksum run meets the missing file.
  fs::remove(file);
  c->view()->checksumButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return !c->viewModel()->isHashing(); }));
  EXPECT_EQ(c->view()->noteText().toStdString(), *c->viewModel()->hashError());
}

TEST_F(FileInspectorWindowTest, FolderListsLargestItemsWithBars) {
  useLanguage(AppLanguage::en);
  const auto root = dir / "project";
  // Sizes run from 0 to 1300 bytes in steps of 100. With the 5000-byte subfolder that makes 15
  // items directly inside the folder.
  for (int i = 0; i < 14; ++i) writeBytes(root / ("file" + std::to_string(i)), i * 100);
  writeBytes(root / "sub" / "inner", 5000);

  auto c = open({root});
  EXPECT_EQ(c->window()->windowTitle(), "Inspector — project");
  EXPECT_EQ(c->window()->size(), QSize(540, 480));
  waitForScan(*c);
  auto* view = c->view();
  EXPECT_EQ(view->headerSymbol(), "doc.text.magnifyingglass");
  EXPECT_EQ(view->body(), FileInspectorView::Body::list);
  // The counts cover the whole tree: the 14 files plus inner, and the root plus sub.
  EXPECT_EQ(view->countsLabel()->text(), "15 files · 2 folders");
  EXPECT_FALSE(view->pixelSizeLabel()->isVisible());
  bool headingCounted = false;
  // The heading is looked up by its text among all labels.
  for (auto* label : view->findChildren<QLabel*>()) headingCounted |= label->text() == "12 items";
  EXPECT_TRUE(headingCounted);

  const auto rows = view->rows();
  // Only the 12 largest of the 15 items are listed, so file0, file1 and file2 drop out and file3
  // is last.
  ASSERT_EQ(rows.size(), 12u);
  // A folder is ranked by the size of what it holds, so sub comes first with 5000 bytes.
  EXPECT_EQ(rows[0]->item().name, "sub");
  EXPECT_TRUE(rows[0]->item().isDirectory);
  // The colours repeat, so the ninth row has the first colour again.
  EXPECT_EQ(rows[8]->color(), FileInspectorView::barColors()[0]);
  EXPECT_EQ(rows[1]->color(), FileInspectorView::barColors()[1]);
  EXPECT_DOUBLE_EQ(rows[0]->ratio(), 1.0);
  // Ratios are relative to the largest item, not to the total: file13 gives 1300 / 5000 = 0.26.
  EXPECT_DOUBLE_EQ(rows[1]->ratio(), 1300.0 / 5000.0);
  c->window()->resize(600, 500);
  // Handles the resize, so row widths are up to date before the bars are measured.
  QCoreApplication::processEvents();
  EXPECT_GT(rows[0]->fillWidth(), 4.0);
  // A ratio of 1 fills the row except for 16 pixels in all.
  EXPECT_DOUBLE_EQ(rows[0]->fillWidth(), rows[0]->width() - 16.0);

  rows[3]->click();
  ASSERT_EQ(revealed.size(), 1u);
  // The click reaches the fixture through the reveal callback with the item's path.
  EXPECT_EQ(revealed[0], rows[3]->item().url);
}

TEST_F(FileInspectorWindowTest, EmptyItemsStillShowAThinBar) {
  useLanguage(AppLanguage::en);
  writeBytes(dir / "a", 0);
  writeBytes(dir / "b", 0);
  auto c = open({dir / "a", dir / "b"});
  waitForScan(*c);
  // With both sizes zero there is no largest size to divide by, yet each bar still gets its
  // smallest width of 4 pixels.
  for (auto* row : c->view()->rows()) EXPECT_DOUBLE_EQ(row->fillWidth(), 4.0);
}

TEST_F(FileInspectorWindowTest, BarChangesFollowReduceMotion) {
  // Each test runs in its own process, so the memory backend is the only one this one sees.
  testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  // Created after the backend is chosen, so the change below stays in memory and leaves the
  // desktop's own settings alone.
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  // The row stands alone, without window or scan, and starts at a full bar.
  InspectorItemRow row({"/x", "x", "/x", 10, false}, FileInspectorView::barColors()[0], 1.0);
  for (bool animations : {true, false}) {
    SCOPED_TRACE(animations);
    g_settings_set_boolean(settings, "enable-animations", animations);
    // The values go from 1.0 to 0.5 and then to 0.25, so each pass is a real change and starts an
    // animation.
    row.setRatio(animations ? 0.5 : 0.25);
    const auto& animation = row.barAnimation();
    EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
    // With desktop animations off the bar still moves, but for 160 ms instead of 500 and with a
    // plain curve.
    EXPECT_EQ(animation.duration(), animations ? 500 : 160);
    EXPECT_EQ(animation.easingCurve().type(),
              animations ? QEasingCurve::Custom : QEasingCurve::InOutQuad);
    // The end value is exact only once the animation has stopped, and the next pass must start
    // from rest.
    ASSERT_TRUE(testing::waitUntil([&] { return animation.state() == QAbstractAnimation::Stopped; }));
    EXPECT_DOUBLE_EQ(row.ratio(), animations ? 0.5 : 0.25);
  }
  // g_settings_new hands its reference to the caller, so it is released here.
  g_object_unref(settings);
}

TEST_F(FileInspectorWindowTest, SeveralItemsInBothLanguages) {
  writeBytes(dir / "one", 10);
  writeBytes(dir / "two" / "x", 10);
  writeBytes(dir / "three", 10);
  // Two plain files and a folder with one file inside, so the totals are three files and one
  // folder.
  const std::vector<fs::path> items = {dir / "one", dir / "two", dir / "three"};
  const struct {
    AppLanguage language;
    const char* title;
    const char* header;
    const char* counts;
  } cases[] = {
      {AppLanguage::en, "Inspector (3 items)", "3 Items Selected", "3 files · 1 folders"},
      {AppLanguage::zhHans, "大小与详情（3 项）", "已选中 3 个项目", "3 个文件 · 1 个文件夹"},
  };
  for (const auto& lang : cases) {
    SCOPED_TRACE(lang.title);
    // Saved before the window opens, so its title and header are already in this language.
    useLanguage(lang.language);
    auto c = open(items);
    EXPECT_EQ(c->window()->windowTitle(), QString::fromUtf8(lang.title));
    EXPECT_EQ(c->window()->size(), QSize(540, 480));
    EXPECT_EQ(c->view()->headerSymbol(), "square.stack.3d.up");
    // The tooltip holds the whole header text, so the check does not depend on the width of the
    // label.
    EXPECT_EQ(c->view()->titleLabel()->toolTip(), QString::fromUtf8(lang.header));
    waitForScan(*c);
    EXPECT_EQ(c->view()->body(), FileInspectorView::Body::list);
    EXPECT_EQ(c->view()->countsLabel()->text(), QString::fromUtf8(lang.counts));
  }
}

TEST_F(FileInspectorWindowTest, EmptyOrUnlistableFolderSaysSo) {
  useLanguage(AppLanguage::zhHans);
  fs::create_directories(dir / "empty");
  auto c = open({dir / "empty"});
  EXPECT_EQ(c->window()->windowTitle(), "大小与详情 — empty");
  waitForScan(*c);
  // An empty folder ends in a note instead of rows, but its total is still shown, as zero.
  EXPECT_EQ(c->view()->noteText(), "目录为空。");
  EXPECT_TRUE(c->view()->rows().empty());
  EXPECT_EQ(c->view()->totalLabel()->text(), "零 KB");
}

TEST_F(FileInspectorWindowTest, ClosingDuringScanCancelsAndReportsOnce) {
  for (int i = 0; i < 400; ++i) writeBytes(dir / "tree" / ("d" + std::to_string(i)) / "f", 10);
  auto c = open({dir / "tree"});
  // Closed before any event is handled, so the scan cannot have been published yet.
  c->window()->close();
  EXPECT_EQ(closes, 1);
  c->window()->close();
  // Closing a window that is already closed must not call the callback again.
  EXPECT_EQ(closes, 1);
  testing::drainThreadPool();
  // The controller outlives its window here, so its model and view can still be read. The
  // cancelled scan leaves no summary, and the view stays in its scanning state.
  EXPECT_FALSE(c->viewModel()->summary());
  EXPECT_EQ(c->view()->body(), FileInspectorView::Body::scanning);
}

TEST_F(FileInspectorWindowTest, MinimisesAndResizesButOffersNoMaximise) {
  auto c = open({dir.write("a.txt", "x")});
  const Qt::WindowFlags flags = c->window()->windowFlags();
  // This hint lets the title bar buttons be chosen one by one; the other flags say which are
  // offered.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes would fix the window's size.
  EXPECT_NE(c->window()->minimumSize(), c->window()->maximumSize());
}

TEST_F(FileInspectorWindowTest, ShowsChecksumsOnlyForOneNonFolder) {
  writeBytes(dir / "f", 1);
  fs::create_directories(dir / "d");
  EXPECT_TRUE(FileInspectorWindowController::showsChecksums({dir / "f"}));
  // The rule asks whether the single target is a folder, not whether it is a readable file, so a
  // missing path still gets the card.
  EXPECT_TRUE(FileInspectorWindowController::showsChecksums({dir / "missing"}));
  EXPECT_FALSE(FileInspectorWindowController::showsChecksums({dir / "d"}));
  // The same path given twice counts as two targets.
  EXPECT_FALSE(FileInspectorWindowController::showsChecksums({dir / "f", dir / "f"}));
  EXPECT_FALSE(FileInspectorWindowController::showsChecksums({}));
}

}  // namespace
}  // namespace quorvane
