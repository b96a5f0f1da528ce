/*
 * Checks that readRegularFile returns the content of plain files and refuses everything else, with
 * and without a size limit. A failure carries both a FileReadError and the system's error number,
 * and the tests compare either the kind alone or the pair. Files under /proc cover the case where
 * the reported size cannot be relied on.
 */
#include "shared/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

TEST(ReadFile, BoundedReadRefusesWhatIsNoPlainFileOrTooLong) {
  testing::TempDir dir;
  auto fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a plain blocking open would hang the test.
  EXPECT_EQ(readRegularFile(fifo, 16).error(), FileReadError::notRegularFile);
  EXPECT_EQ(readRegularFile("/dev/zero", 16).error(), FileReadError::notRegularFile);
  EXPECT_EQ(readRegularFile(dir.path() / "missing", 16).error(), FileReadError::missing);
  // The limit is inclusive: with 16 allowed, 17 bytes are too large and 16 are returned whole.
  EXPECT_EQ(readRegularFile(dir.write("big", std::string(17, 'x')), 16).error(),
            FileReadError::tooLarge);
  EXPECT_EQ(readRegularFile(dir.write("fits", std::string(16, 'x')), 16).value(),
            std::string(16, 'x'));
  EXPECT_FALSE(readRegularFile(fifo).has_value());
}

TEST(ReadFile, FailureCarriesTheSystemsReason) {
  testing::TempDir dir;
  auto fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto locked = dir.write("locked", "x");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // A path below a missing folder counts as missing (ENOENT), but a path below a regular file is
  // unreadable (ENOTDIR). A directory gives EISDIR, while the pipe and the device give EINVAL.
  const struct {
    std::filesystem::path path;
    FileReadFailure failure;
  } cases[] = {
      {dir.path() / "missing", {FileReadError::missing, ENOENT}},
      {dir.path() / "missing" / "below", {FileReadError::missing, ENOENT}},
      {dir.write("file", "x") / "below", {FileReadError::unreadable, ENOTDIR}},
      {dir.path(), {FileReadError::notRegularFile, EISDIR}},
      {fifo, {FileReadError::notRegularFile, EINVAL}},
      {"/dev/null", {FileReadError::notRegularFile, EINVAL}},
      {dir.write("big", std::string(17, 'x')), {FileReadError::tooLarge, EFBIG}},
  };
  for (const auto& c : cases) {
    auto read = readRegularFile(c.path, 16);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_TRUE(read.error() == c.failure) << c.path << ": " << read.error().errorNumber;
  }
  // Root reads anything, so the permission case only holds for other users.
  if (::geteuid() != 0) {
    auto read = readRegularFile(locked, 16);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error() == (FileReadFailure{FileReadError::unreadable, EACCES}));
  }
  EXPECT_EQ(readRegularFile(dir.write("whole", std::string(5000, 'y')), kWholeFile).value(),
            std::string(5000, 'y'));
}

TEST(ReadFile, FilesThatMisreportTheirSizeAreCutAtTheLimit) {
  // /proc files report size 0 yet have content.
  EXPECT_EQ(readRegularFile("/proc/self/status", 16).error(), FileReadError::tooLarge);
  // The limit of 1 << 20, or 1048576 bytes, leaves ample room, so the content must come back
  // although the reported size is 0.
  auto whole = readRegularFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole.has_value());
  EXPECT_NE(whole->find("Name:"), std::string::npos);
  // A failed read becomes an empty string, so it shows up as a mismatch with "Name:".
  EXPECT_EQ(readRegularFile("/proc/self/status").value_or("").substr(0, 5), "Name:");
}

}  // namespace
}  // namespace quorvane
