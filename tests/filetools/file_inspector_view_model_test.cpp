/*
 * Checks the model behind the inspector window, which scans its targets and computes checksums in
 * the background and reports through Qt signals on the main thread. Starting a task sets its
 * running flag at once, and the result is published only when the event loop runs, so the tests
 * either wait for the flag to drop or drain the thread pool. Cancelling, restarting or destroying
 * the model must keep the old task's result from being published. The last tests cover the
 * short-lived badge shown after copying, using real time.
 */
#include "Quorvane/filetools/file_inspector_view_model.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <fstream>

#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A tree big enough that a scan is still running right after it starts.
void writeTree(const fs::path& root, int folders) {
  // Each folder holds one file of 10 bytes, so the expected totals follow from the count.
  for (int i = 0; i < folders; ++i) {
    const auto folder = root / ("d" + std::to_string(i));
    fs::create_directories(folder);
    std::ofstream(folder / "f", std::ios::binary) << "0123456789";
  }
}

TEST(FileInspectorViewModel, StartsScanningWithNothingPublished) {
  FileInspectorViewModel model({"/tmp"});
  // The scanning flag is on from construction, before any task exists, so a view shows its waiting
  // state from the start.
  EXPECT_TRUE(model.isScanning());
  EXPECT_FALSE(model.summary());
  EXPECT_FALSE(model.isHashing());
  EXPECT_FALSE(model.hashes());
  EXPECT_FALSE(model.hashError());
  EXPECT_FALSE(model.copiedBadge());
  EXPECT_FALSE(model.hasScanTask());
}

TEST(FileInspectorViewModel, ScanPublishesSummaryOnTheMainThread) {
  TempDir dir;
  writeTree(dir / "root", 3);
  FileInspectorViewModel model({dir / "root"});
  int changes = 0;
  // Connecting without a receiver object runs the lambda in the thread that emits, so the thread
  // check really tests where the signal comes from.
  QObject::connect(&model, &FileInspectorViewModel::scanChanged, [&] {
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    ++changes;
  });
  model.startScan();
  ASSERT_TRUE(testing::waitUntil([&] { return !model.isScanning(); }));
  ASSERT_TRUE(model.summary());
  // Three files of 10 bytes make 30, and the root counts as a directory beside its three
  // subfolders.
  EXPECT_EQ(model.summary()->totalBytes, 30);
  EXPECT_EQ(model.summary()->directoryCount, 4);
  EXPECT_EQ(changes, 2);  // started, then published
}

TEST(FileInspectorViewModel, CancelledOrDestroyedScanPublishesNothing) {
  TempDir dir;
  writeTree(dir / "root", 300);
  FileInspectorViewModel model({dir / "root"});
  model.startScan();
  model.cancelTasks();
  // Waiting for the pool gives a late result every chance to appear, so its absence means
  // something.
  testing::drainThreadPool();
  // The flag stays on after a cancel, because only a published result turns it off.
  EXPECT_TRUE(model.isScanning());
  EXPECT_FALSE(model.summary());

  auto doomed = std::make_unique<FileInspectorViewModel>(std::vector<fs::path>{dir / "root"});
  doomed->startScan();
  // The model goes away with its scan possibly still running, so the task must not touch it
  // afterwards.
  doomed.reset();
  testing::drainThreadPool();  // the task finishes without a model to publish to
}

TEST(FileInspectorViewModel, RestartedScanPublishesOnlyTheLatest) {
  TempDir dir;
  writeTree(dir / "root", 20);
  FileInspectorViewModel model({dir / "root"});
  int published = 0;
  QObject::connect(&model, &FileInspectorViewModel::scanChanged, [&] {
    // The signal also fires when a scan starts; those calls see the flag on and are left out.
    if (!model.isScanning()) ++published;
  });
  model.startScan();
  // The second start replaces the first, whose result must be dropped even if it finishes.
  model.startScan();
  testing::drainThreadPool();
  EXPECT_EQ(published, 1);
  EXPECT_FALSE(model.isScanning());
}

TEST(FileInspectorViewModel, HashingNeedsExactlyOneTarget) {
  TempDir dir;
  const auto a = dir.write("a", "1");
  const auto b = dir.write("b", "2");
  // With no target or two targets, starting does nothing: no flag, no task and no error.
  for (const auto& targets : {std::vector<fs::path>{}, std::vector<fs::path>{a, b}}) {
    FileInspectorViewModel model(targets);
    model.startHashing();
    EXPECT_FALSE(model.isHashing());
    EXPECT_FALSE(model.hasHashTask());
  }
}

TEST(FileInspectorViewModel, FailedRunKeepsEarlierChecksumsAndSetsError) {
  TempDir dir;
  const auto file = dir.write("data", "abc");
  FileInspectorViewModel model({file});
  model.startHashing();
  // The flag is set inside startHashing itself, before any event is handled.
  EXPECT_TRUE(model.isHashing());
  ASSERT_TRUE(testing::waitUntil([&] { return !model.isHashing(); }));
  ASSERT_TRUE(model.hashes());
  EXPECT_EQ(model.hashes()->md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(model.hashError());

  // With the file gone the next run fails, while the checksums of the first run stay beside the
  // error.
  fs::remove(file);
  model.startHashing();
  ASSERT_TRUE(testing::waitUntil([&] { return !model.isHashing(); }));
  ASSERT_TRUE(model.hashError());
  EXPECT_FALSE(model.hashError()->empty());
  ASSERT_TRUE(model.hashes());
  EXPECT_EQ(model.hashes()->md5, "900150983cd24fb0d6963f7d28e17f72");

  // Starting again clears the error at once.
  dir.write("data", "");
  model.startHashing();
  EXPECT_FALSE(model.hashError());
  ASSERT_TRUE(testing::waitUntil([&] { return !model.isHashing(); }));
  // This is the MD5 of empty input, so the successful run replaced the old checksums.
  EXPECT_EQ(model.hashes()->md5, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileInspectorViewModel, CancelledChecksumPublishesNothing) {
  TempDir dir;
  const auto file = dir / "big";
  std::ofstream(file, std::ios::binary) << std::string(8 << 20, 'x');
  FileInspectorViewModel model({file});
  model.startHashing();
  model.cancelTasks();
  testing::drainThreadPool();
  // As with a scan, cancelling leaves the flag on and gives neither a result nor an error.
  EXPECT_TRUE(model.isHashing());
  EXPECT_FALSE(model.hashes());
  EXPECT_FALSE(model.hashError());
}

TEST(FileInspectorViewModel, CopyPutsTextOnClipboardAndShowsBadge) {
  FileInspectorViewModel model({"/tmp/x"});
  model.copyValue("/tmp/x", "Path");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "/tmp/x");
  EXPECT_EQ(model.copiedBadge(), QString("Path"));
  // The badge goes by itself, so the wait allows 5 seconds, well past its display time.
  ASSERT_TRUE(testing::waitUntil([&] { return !model.copiedBadge(); }, 5000));
}

TEST(FileInspectorViewModel, LaterBadgeWithOtherTextStaysItsFullTime) {
  FileInspectorViewModel model({"/tmp/x"});
  QElapsedTimer clock;
  clock.start();
  model.copyValue("a", "SHA-256");
  testing::spinEventLoop(500);
  model.copyValue("b", "MD5");
  const qint64 second = clock.elapsed();
  // Past the first badge's 1.5 s, short of the second's.
  testing::waitUntil([&] { return clock.elapsed() >= 1700; });
  // On a slow machine the wait may end after the second badge's own time is up, and then its
  // absence is right, so the check is skipped.
  if (clock.elapsed() < second + FileInspectorViewModel::kCopiedBadgeMilliseconds) {
    EXPECT_EQ(model.copiedBadge(), QString("MD5"));
  }
  ASSERT_TRUE(testing::waitUntil([&] { return !model.copiedBadge(); }, 5000));
  // The first badge would end at about 1500 ms and the second at about 2000 ms. An end near 1500
  // would mean the first timer had cleared the second badge.
  EXPECT_GE(clock.elapsed(), second + FileInspectorViewModel::kCopiedBadgeMilliseconds);
}

TEST(FileInspectorViewModel, SameBadgeTwiceClearsAfterTheFirst) {
  FileInspectorViewModel model({"/tmp/x"});
  QElapsedTimer clock;
  clock.start();
  model.copyValue("a", "Path");
  testing::spinEventLoop(700);
  model.copyValue("a", "Path");
  ASSERT_TRUE(testing::waitUntil([&] { return !model.copiedBadge(); }, 5000));
  EXPECT_GE(clock.elapsed(), FileInspectorViewModel::kCopiedBadgeMilliseconds);
  // Copying again with the same badge text does not extend it. It ends about 1500 ms after the
  // first copy, so before 700 + 1500 = 2200 ms, when a restarted timer would end.
  EXPECT_LT(clock.elapsed(), 700 + FileInspectorViewModel::kCopiedBadgeMilliseconds);
}

}  // namespace
}  // namespace quorvane
