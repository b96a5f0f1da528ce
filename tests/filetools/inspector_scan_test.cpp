/*
 * Builds small file trees in temporary folders and compares what summarizeInspection and
 * scanDirectory report with totals worked out by hand. scanDirectory gives bytes, files and
 * folders below a folder without counting that folder, while summarizeInspection takes a list of
 * targets, counts a folder target itself as well, and adds the list of largest items. Its date and
 * picture size belong to a single target and stay empty for several. The later tests cover targets
 * that could block, such as a FIFO, a stop requested in advance, and kernel file systems, one of
 * which is mounted by a forked child.
 */
#include "Quorvane/filetools/inspector_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>

#include "tests/support/file_access_override.h"
#include "tests/filetools/inspector_test_files.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeBytes;

// Keeps the order of the items, so comparing the result checks the ranking as well as the
// membership.
std::vector<std::string> names(const std::vector<InspectorTopItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.name);
  return out;
}

TEST(InspectorScan, ZeroTargets) {
  const auto s = summarizeInspection({});
  EXPECT_EQ(s.totalBytes, 0);
  EXPECT_EQ(s.fileCount, 0);
  EXPECT_EQ(s.directoryCount, 0);
  EXPECT_TRUE(s.topItems.empty());
  EXPECT_FALSE(s.isSingleFile);
  EXPECT_FALSE(s.modificationDate);
}

TEST(InspectorScan, EmptyAndUnreadableFolderCountOnlyThemselves) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  writeBytes(dir / "locked" / "secret", 100);
  fs::permissions(dir / "locked", fs::perms::none);
  // Mode bits do not hold back a process running as root, so the locked folder is unreadable only
  // while that override is gone. Being declared after dir, the guard is destroyed before it.
  testing::WithoutFileAccessOverride unprivileged;
  for (const char* name : {"empty", "locked"}) {
    SCOPED_TRACE(name);
    const auto s = summarizeInspection({dir / name});
    EXPECT_EQ(s.totalBytes, 0);
    EXPECT_EQ(s.fileCount, 0);
    EXPECT_EQ(s.directoryCount, 1);
    EXPECT_TRUE(s.topItems.empty());
    EXPECT_FALSE(s.isSingleFile);
    EXPECT_TRUE(s.modificationDate);
  }
}

TEST(InspectorScan, UnreadableSubfolderIsCountedButNotEntered) {
  TempDir dir;
  writeBytes(dir / "top" / "a.txt", 10);
  writeBytes(dir / "top" / "locked" / "inner.txt", 1000);
  writeBytes(dir / "top" / "open" / "b.txt", 20);
  fs::permissions(dir / "top" / "locked", fs::perms::none);
  testing::WithoutFileAccessOverride unprivileged;
  // 10 + 20 bytes in two files, and the folders locked and open. The 1000 bytes behind the lock
  // are missing, and top itself is not part of its own totals.
  EXPECT_EQ(scanDirectory(dir / "top"), (DirectoryTotals{30, 2, 2}));
}

TEST(InspectorScan, SingleFolderListsTwelveLargestWithRecursiveFolderSizes) {
  TempDir dir;
  const auto root = dir / "root";
  // Sizes run from 10 to 120 bytes, 780 in total, and the files f1 and f2 are the smallest items
  // in the folder.
  for (int i = 1; i <= 12; ++i) writeBytes(root / ("f" + std::to_string(i)), i * 10);
  writeBytes(root / ".hidden", 500);
  writeBytes(root / "sub" / "deep" / "x", 300);
  writeBytes(root / "sub" / "y", 1);
  fs::create_directories(root / "sub" / "emptydir");

  const auto s = summarizeInspection({root});
  // The numbered files, the hidden one, and sub with 300 + 1 bytes from two levels.
  EXPECT_EQ(s.totalBytes, 780 + 500 + 301);
  EXPECT_EQ(s.fileCount, 12 + 1 + 2);
  EXPECT_EQ(s.directoryCount, 1 + 1 + 2);  // root, sub, deep and emptydir
  EXPECT_FALSE(s.isSingleFile);
  ASSERT_EQ(s.topItems.size(), 12u);
  // The folder has 14 direct items: twelve numbered files, .hidden and sub. Only twelve are
  // listed, so f1 and f2 with 10 and 20 bytes drop out, while sub ranks second by its recursive
  // 301 bytes.
  EXPECT_THAT(names(s.topItems),
              ::testing::ElementsAre(".hidden", "sub", "f12", "f11", "f10", "f9", "f8", "f7", "f6",
                                   "f5", "f4", "f3"));
  EXPECT_EQ(s.topItems[1].bytes, 301);
  EXPECT_TRUE(s.topItems[1].isDirectory);
  EXPECT_FALSE(s.topItems[0].isDirectory);
  EXPECT_EQ(s.topItems[1].id, (root / "sub").string());
  EXPECT_EQ(s.topItems[1].url, root / "sub");
}

TEST(InspectorScan, EqualSizesKeepListingOrder) {
  TempDir dir;
  const auto root = dir / "root";
  for (const char* name : {"m", "c", "x", "a", "q"}) writeBytes(root / name, 7);
  std::vector<std::string> listing;
  // The order of a directory_iterator is unspecified, so the expected order is read from the same
  // unchanged folder instead of being written out. All five items have 7 bytes, which leaves the
  // order to the tie rule alone.
  for (const auto& entry : fs::directory_iterator(root)) listing.push_back(entry.path().filename());
  EXPECT_EQ(names(summarizeInspection({root}).topItems), listing);
}

TEST(InspectorScan, LinksAreNeitherCountedNorFollowedInsideFolders) {
  TempDir dir;
  writeBytes(dir / "elsewhere" / "big", 5000);
  const auto root = dir / "root";
  writeBytes(root / "inner" / "file", 10);
  fs::create_symlink(dir / "elsewhere", root / "inner" / "dirlink");
  fs::create_symlink(dir / "elsewhere" / "big", root / "inner" / "filelink");
  fs::create_symlink(dir / "elsewhere", root / "direct");

  // Only the plain file counts here: neither link adds a file, a folder or any of the 5000 bytes
  // it leads to.
  EXPECT_EQ(scanDirectory(root / "inner"), (DirectoryTotals{10, 1, 0}));

  const auto s = summarizeInspection({root});
  // The size of a symbolic link is the length of the path stored in it, not the size of what it
  // points to.
  const auto linkSize = static_cast<std::int64_t>(fs::read_symlink(root / "direct").string().size());
  // A link directly in the inspected folder is one file of its own size.
  EXPECT_EQ(s.totalBytes, 10 + linkSize);
  // These are inner/file and the link direct. The two links inside inner stay uncounted, as in the
  // scan above.
  EXPECT_EQ(s.fileCount, 2);
  EXPECT_EQ(s.directoryCount, 2);
  const auto direct = std::find_if(s.topItems.begin(), s.topItems.end(),
                                   [](const auto& t) { return t.name == "direct"; });
  ASSERT_NE(direct, s.topItems.end());
  EXPECT_FALSE(direct->isDirectory);
  EXPECT_EQ(direct->bytes, linkSize);
}

TEST(InspectorScan, SeveralTargetsAddFoldersPlusOneAndFiles) {
  TempDir dir;
  writeBytes(dir / "a" / "one", 100);
  writeBytes(dir / "a" / "sub" / "two", 50);
  writeBytes(dir / "b", 70);
  fs::create_symlink(dir / "a", dir / "link");
  // The link stores the full path of a, so the length of that path is its own size.
  const auto linkSize = static_cast<std::int64_t>((dir / "a").string().size());

  const auto s = summarizeInspection({dir / "b", dir / "a", dir / "link", dir / "missing"});
  EXPECT_EQ(s.totalBytes, 150 + 70 + linkSize);
  EXPECT_EQ(s.fileCount, 2 + 1 + 1 + 1);  // the missing item counts as an empty file
  // The folders a and a/sub. The link to a is not a third one, as it counts as a file.
  EXPECT_EQ(s.directoryCount, 2);
  EXPECT_FALSE(s.isSingleFile);
  EXPECT_FALSE(s.modificationDate);
  EXPECT_FALSE(s.imagePixelSize);
  // Ranked by size: a has 150 bytes, b has 70, missing has 0. The link is as large as its path is
  // long, so this order needs a temporary path shorter than 70 characters.
  EXPECT_THAT(names(s.topItems), ::testing::ElementsAre("a", "b", "link", "missing"));
}

TEST(InspectorScan, TargetsInsideOtherSelectedFoldersAreNotCountedTwice) {
  TempDir dir;
  writeBytes(dir / "a" / "one", 100);
  writeBytes(dir / "a" / "sub" / "two", 50);
  writeBytes(dir / "other", 5);
  fs::create_symlink(dir / "a", dir / "alias");
  // The reference: a and other without any overlap, which is 155 bytes in three files and two
  // folders.
  const auto alone = summarizeInspection({dir / "a", dir / "other"});

  // Besides a and other, the list holds items inside a, a itself with a trailing slash, and paths
  // to one place spelled through ".." or a link. None of them may add to the totals.
  const std::vector<fs::path> overlapping = {
      dir / "a" / "sub", dir / "a", dir / "a" / "one",   dir / "a/",
      dir / "other",     dir / "a" / "sub" / ".." / "sub" / "two",
      dir / "alias" / "sub"};  // the same folder as a/sub, through a link
  const auto s = summarizeInspection(overlapping);
  EXPECT_EQ(s.totalBytes, alone.totalBytes);
  EXPECT_EQ(s.fileCount, alone.fileCount);
  EXPECT_EQ(s.directoryCount, alone.directoryCount);
  // The inner items are still listed with their own sizes; a repeated item is listed once.
  EXPECT_THAT(names(s.topItems), ::testing::ElementsAre("a", "one", "sub", "two", "other"));
  // sub and two both have 50 bytes. sub comes earlier in the selection, so it takes the third
  // place.
  EXPECT_EQ(s.topItems[2].bytes, 50);
}

// Many workers share the folders of a wide tree and a deep one: the totals are the same at
// every run.
TEST(InspectorScan, WideAndDeepTreesKeepTheirTotalsOnEveryRun) {
  TempDir dir;
  std::int64_t bytes = 0, files = 0, folders = 0;
  for (int a = 0; a < 40; ++a) {
    const fs::path wide = dir / "wide" / std::to_string(a);
    // The first pass also counts wide itself, which makes 1 + 40 + 200 = 241 folders when the
    // loops end.
    folders += a == 0 ? 2 : 1;
    for (int b = 0; b < 5; ++b) {
      ++folders;
      for (int f = 0; f < 4; ++f, ++files) {
        writeBytes(wide / std::to_string(b) / ("f" + std::to_string(f)), a + b + f);
        bytes += a + b + f;
      }
    }
  }
  fs::path deep = dir / "deep";
  for (int d = 0; d < 60; ++d, ++folders) {
    // Each pass goes one level further down and leaves a 3-byte file there, so the tree ends as a
    // chain of 60 nested folders below deep.
    deep /= "d";
    writeBytes(deep / "x", 3);
    bytes += 3;
    ++files;
  }
  ++folders;  // "deep" itself
  // A race between workers may show only now and then, so one matching run would prove little.
  // Expected each time are 18,580 bytes, 860 files and 302 folders, without the scanned folder
  // itself.
  for (int run = 0; run < 5; ++run) {
    EXPECT_EQ(scanDirectory(dir.path()), (DirectoryTotals{bytes, files, folders})) << run;
  }
}

TEST(InspectorScan, ANameThatOnlyBeginsLikeASelectedFolderIsNotInsideIt) {
  TempDir dir;
  writeBytes(dir / "a" / "one", 100);
  writeBytes(dir / "ab", 7);
  // In byte order a space sorts before a slash, so among paths sorted as plain text "a b" falls
  // between "a" and "a/one". Neither that nor the shared first letter may confuse the check for
  // what lies inside a.
  writeBytes(dir / "a b" / "two", 9);
  const auto s = summarizeInspection({dir / "a", dir / "ab", dir / "a b", dir / "a" / "one"});
  EXPECT_EQ(s.totalBytes, 100 + 7 + 9);
  EXPECT_EQ(s.fileCount, 3);
  EXPECT_EQ(s.directoryCount, 2);
}

TEST(InspectorScan, TenThousandItemsWithRepeatsAndTheirOwnFolder) {
  TempDir dir;
  std::vector<fs::path> targets;
  for (int i = 0; i < 10000; ++i) {
    targets.push_back(dir / "many" / ("f" + std::to_string(i)));
    writeBytes(targets.back(), i % 3);
  }
  // 3333 full rounds cover 9,999 files, and the last one, f9999, adds 9999 % 3 = 0 bytes.
  const std::int64_t bytes = 3333 * (0 + 1 + 2);  // sizes 0, 1, 2, 0, 1, ... for 10,000 files
  targets.push_back(targets[5]);                 // repeated
  targets.push_back(dir / "many" / "." / "f6");  // repeated in another spelling
  auto s = summarizeInspection(targets);
  EXPECT_EQ(s.fileCount, 10000);
  EXPECT_EQ(s.totalBytes, bytes);
  EXPECT_EQ(s.directoryCount, 0);
  EXPECT_EQ(s.topItems.size(), kInspectorTopItemLimit);
  EXPECT_EQ(s.topItems.front().name, "f2");  // largest first, listing order among equals

  // With their own folder selected, the files are counted once, inside it.
  targets.push_back(dir / "many");
  s = summarizeInspection(targets);
  EXPECT_EQ(s.fileCount, 10000);
  EXPECT_EQ(s.totalBytes, bytes);
  EXPECT_EQ(s.directoryCount, 1);
  // The folder holds 9,999 bytes and no single file more than 2, so it has to lead the list.
  EXPECT_EQ(s.topItems.front().name, "many");
}

TEST(InspectorScan, SingleFileKeepsSizeDateAndPixelSize) {
  TempDir dir;
  QImage image(37, 21, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "pic.png").string())));
  writeBytes(dir / "notes.txt", 12);
  // Named like a picture but filled with the letter x, so a pixel size reported for it could only
  // come from trusting the extension.
  writeBytes(dir / "fake.png", 40);
  writeBytes(dir / "empty.png", 0);

  const auto pic = summarizeInspection({dir / "pic.png"});
  EXPECT_TRUE(pic.isSingleFile);
  EXPECT_EQ(pic.fileCount, 1);
  EXPECT_EQ(pic.directoryCount, 0);
  EXPECT_EQ(pic.totalBytes, static_cast<std::int64_t>(fs::file_size(dir / "pic.png")));
  EXPECT_EQ(pic.imagePixelSize, (PixelSize{37, 21}));
  EXPECT_TRUE(pic.modificationDate);
  EXPECT_TRUE(pic.topItems.empty());

  for (const char* name : {"notes.txt", "fake.png", "empty.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(summarizeInspection({dir / name}).imagePixelSize);
  }
  // A target that does not exist is still treated as a single file, with no bytes and no date.
  const auto missing = summarizeInspection({dir / "gone"});
  EXPECT_TRUE(missing.isSingleFile);
  EXPECT_EQ(missing.totalBytes, 0);
  EXPECT_FALSE(missing.modificationDate);
}

TEST(InspectorScan, FifoAsSingleTargetDoesNotBlock) {
  TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and there is none here. If the code
  // did so, the test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const auto s = summarizeInspection({dir / "pipe"});
  EXPECT_TRUE(s.isSingleFile);
  EXPECT_EQ(s.totalBytes, 0);
  EXPECT_FALSE(s.imagePixelSize);
}

TEST(InspectorScan, FifoAsSingleTargetIsNotOpened) {
  // A writer waiting for a reader would be let through by any open of the read end.
  TempDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Set by the writer thread once its open returns, which needs a reader on the other end. It
  // therefore records whether anything under test opened the FIFO.
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    writerOpened = true;
    if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the writer is waiting now
  summarizeInspection({fifo});
  EXPECT_FALSE(imagePixelSize(fifo));
  // Leaves a writer that was let through enough time to set the flag before it is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // This has to be EXPECT: an ASSERT would return here with the thread still joinable, and
  // destroying such a thread ends the whole program.
  EXPECT_FALSE(writerOpened);
  // Let the writer go.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The non-blocking open above succeeds without a writer and releases the waiting one, so the
  // join can finish. The read end stays open until then.
  writer.join();
  if (reader >= 0) ::close(reader);
}

TEST(InspectorScan, CancelledScanStopsEarly) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) writeBytes(dir / "root" / ("d" + std::to_string(i)) / "f", 10);
  std::stop_source stop;
  // The stop is requested before the scan begins, so the result does not depend on timing: not one
  // of the 50 folders may be counted.
  stop.request_stop();
  EXPECT_EQ(scanDirectory(dir / "root", stop.get_token()), DirectoryTotals{});
  const auto s = summarizeInspection({dir / "root"}, stop.get_token());
  EXPECT_EQ(s.totalBytes, 0);
  EXPECT_TRUE(s.topItems.empty());
}

TEST(InspectorScan, KernelFileSystemsAreRecognised) {
  TempDir dir;
  EXPECT_TRUE(isOnVirtualFileSystem("/proc"));
  EXPECT_TRUE(isOnVirtualFileSystem("/sys"));
  EXPECT_FALSE(isOnVirtualFileSystem(dir.path()));
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type;
  while (mounts >> device >> point >> type) {
    // In containers /dev is often an ordinary tmpfs, so the check applies only where the mount
    // table says devtmpfs.
    if (point == "/dev" && type == "devtmpfs") {
      EXPECT_TRUE(isOnVirtualFileSystem("/dev"));
    }
    // A line of the mount table has more than the three fields read above. Without dropping the
    // rest, the next pass would take the mount options for a device.
    mounts.ignore(4096, '\n');
  }
  const auto s = summarizeInspection({"/proc", "/sys"});
  EXPECT_EQ(s.totalBytes, 0);
  EXPECT_EQ(s.fileCount, 0);
  // Each kernel folder counts as itself and nothing below it is read.
  EXPECT_EQ(s.directoryCount, 2);
  EXPECT_TRUE(summarizeInspection({"/proc"}).topItems.empty());
}

// A proc mount inside a scanned tree, set up in a private mount namespace of a child process.
TEST(InspectorScan, WalkDoesNotEnterKernelFileSystemMountedInside) {
  TempDir dir;
  writeBytes(dir / "tree" / "file", 42);
  fs::create_directories(dir / "tree" / "proc");
  // The child has its own copy of memory after the fork, so its totals come back to the parent
  // through this pipe.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipefd[0]);
    // The value -1 cannot come from a scan. It stays in place when one of the mount steps fails,
    // and the parent then skips the test.
    DirectoryTotals totals{-1, -1, -1};
    // The new namespace alone is not enough: mounts may be shared with the parent, so everything
    // is made private first. Otherwise the proc mount could appear outside the child.
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("proc", (dir / "tree" / "proc").c_str(), "proc", 0, nullptr) == 0) {
      totals = scanDirectory(dir / "tree");
    }
    (void)!::write(pipefd[1], &totals, sizeof totals);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  DirectoryTotals totals{};
  // The parent has closed its own write end, so a child that dies early gives end of file here
  // instead of an endless wait.
  const auto n = ::read(pipefd[0], &totals, sizeof totals);
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof totals));
  if (totals.bytes == -1) GTEST_SKIP() << "no permission to mount in a private namespace";
  // The 42-byte file and the folder proc, which is counted but not entered.
  EXPECT_EQ(totals, (DirectoryTotals{42, 1, 1}));
}

}  // namespace
}  // namespace quorvane
