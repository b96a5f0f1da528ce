/*
 * Checks the private folder a tool run works in and the sweep that clears up folders left by
 * earlier runs. A LocalCLIScratchFolder holds its folder while it lives and deletes it when
 * destroyed. The sweep goes by name prefix and then either by whether a run holds the folder or by
 * its age.
 */
#include "Quorvane/ai/scratch_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFoldersTest, AToolsFolderIsPrivateHeldAndRemovedWithItsContents) {
  testing::TempDir base;
  // Declared outside the block so the path can still be checked after the folder object is
  // destroyed.
  fs::path path;
  {
    auto folder = LocalCLIScratchFolder::create(base.path());
    ASSERT_TRUE(folder) << folder.error().message();
    path = folder->path();
    EXPECT_TRUE(path.filename().string().starts_with(kLocalCLIFolderPrefix));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may enter, read or write.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    base.write((path.filename() / "tool-output.txt").string(), "x");
    // Held by a run: a sweep leaves it.
    EXPECT_EQ(sweepScratchFolders(base.path(), kLocalCLIFolderPrefix, std::chrono::hours(24), ScratchUse::locked), 0);
    EXPECT_TRUE(fs::exists(path / "tool-output.txt"));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ScratchFoldersTest, TheSweepTakesOursThatNoRunHoldsAndOldOnes) {
  testing::TempDir base;
  const fs::path left = base.path() / "Quorvane-CLI-LEFT";    // a killed instance's
  const fs::path old = base.path() / "quorvane-codex-OLD";
  const fs::path fresh = base.path() / "quorvane-codex-NEW";  // Codex may still read it
  const fs::path other = base.path() / "Quorvane-other";
  for (const auto& p : {left, old, fresh, other}) fs::create_directories(p / "inner");
  const fs::path precious = base.path() / "precious";
  fs::create_directories(precious);
  base.write("precious/keep.txt", "keep");
  // The link's name matches the prefix, yet it must be neither counted nor followed into the
  // folder it points to.
  fs::create_directory_symlink(precious, base.path() / "Quorvane-CLI-LINK");
  // Set after "inner" was created, because adding an entry would renew the folder's modification
  // time.
  struct utimbuf past {1000000, 1000000};
  ::utime(old.c_str(), &past);

  // The folder was made a moment ago and still goes: with locks to consult, being unheld is
  // enough.
  EXPECT_EQ(sweepScratchFolders(base.path(), kLocalCLIFolderPrefix, std::chrono::hours(24), ScratchUse::locked), 1);
  // With no lock to consult, age decides, so only the folder dated back to 1970 is older than 24
  // hours.
  EXPECT_EQ(sweepScratchFolders(base.path(), "quorvane-codex-", std::chrono::hours(24), ScratchUse::unknown), 1);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(precious / "keep.txt"));
}

}  // namespace
}  // namespace quorvane
