/*
 * Checks that atomicWriteFile swaps in new content whole, or fails with an error and leaves the
 * folder as it was. Each test works in its own TempDir. Stray temporary files are found by
 * counting folder entries, and reading the target back shows which content survived.
 */
#include "shared/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Counts direct children only; a default-constructed iterator marks the end.
std::size_t entryCount(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  auto target = dir / "data.json";
  ASSERT_TRUE(atomicWriteFile(target, "first").has_value());
  ASSERT_TRUE(atomicWriteFile(target, "second").has_value());
  EXPECT_EQ(testing::readFile(target), "second");
  EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(AtomicWrite, ExactModeOverridesUmask) {
  testing::TempDir dir;
  auto target = dir / ".secret";
  AtomicWriteOptions options{.mode = 0600, .exactMode = true, .tempPrefix = ".secret."};
  ASSERT_TRUE(atomicWriteFile(target, "abc", options).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that stat returns along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailureLeavesTargetAndNoTemporaryFile) {
  testing::TempDir dir;
  auto target = dir / "keep";
  ASSERT_TRUE(atomicWriteFile(target, "old").has_value());
  // A folder in the way makes the rename fail after the temporary file was written.
  auto blocked = dir / "folder";
  fs::create_directories(blocked / "child");
  auto result = atomicWriteFile(blocked, "new");
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(testing::readFile(target), "old");
  // The two are "keep" and "folder"; "child" is nested and not counted. A leftover temporary file
  // would make three.
  EXPECT_EQ(entryCount(dir.path()), 2u);
}

TEST(AtomicWrite, MissingFolderIsAnError) {
  testing::TempDir dir;
  auto result = atomicWriteFile(dir / "no" / "such" / "file", "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace quorvane
