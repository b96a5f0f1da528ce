/*
 * Checks the SHA-256 and MD5 digests of files, read in chunks and computed together in one call.
 * Correctness is tested with fixed digests for tiny inputs and with the coreutils tools for larger
 * random ones, at sizes where chunk handling could go wrong. The other cases check that each kind
 * of failure comes back as its own error: wrong file type, missing file, no permission or a stop
 * request.
 */
#include "Quorvane/filetools/file_hashes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "tests/support/file_access_override.h"
#include "tests/support/program_output.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The first word a coreutils digest tool prints for `file`.
std::string digestByTool(const char* tool, const fs::path& file) {
  // "--" ends the options, so a file name is never read as one. If the tool prints nothing the
  // result is empty and the comparison fails.
  const std::string text = quorvane::testing::programOutput({tool, "--", file.string()});
  return text.substr(0, text.find(' '));
}

// The same seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
// low part of one random number.
void writeRandom(const fs::path& path, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FileHashes, EmptyFileHasDigestsOfEmptyInput) {
  TempDir dir;
  const auto file = dir.write("empty", "");
  auto hashes = computeFileHashes(file);
  ASSERT_TRUE(hashes);
  EXPECT_EQ(hashes->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hashes->md5, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileHashes, AgreeWithCoreutilsAroundChunkAndRingBoundaries) {
  TempDir dir;
  // Either side of one chunk, and enough chunks to wrap the buffer ring several times.
  for (std::size_t size : {std::size_t{1}, kHashChunkSize - 1, kHashChunkSize, kHashChunkSize + 1,
                           kHashChunkSize * 37 + 5}) {
    SCOPED_TRACE(size);
    const auto file = dir / ("data" + std::to_string(size));
    // The size doubles as the seed, so each file has its own contents. The largest ends in a short
    // chunk of 5 bytes after 37 full ones.
    writeRandom(file, size, static_cast<unsigned>(size));
    auto hashes = computeFileHashes(file);
    ASSERT_TRUE(hashes);
    EXPECT_EQ(hashes->sha256, digestByTool("sha256sum", file));
    EXPECT_EQ(hashes->md5, digestByTool("md5sum", file));
  }
}

TEST(FileHashes, FollowsALinkToARegularFile) {
  TempDir dir;
  const auto file = dir.write("target", "abc");
  fs::create_symlink(file, dir / "link");
  auto hashes = computeFileHashes(dir / "link");
  ASSERT_TRUE(hashes);
  // This is the well-known MD5 of "abc", so the target's contents were hashed and not the link's
  // own path.
  EXPECT_EQ(hashes->md5, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileHashes, RefusesWhatIsNotARegularFileAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: a blocking read would hang
  fs::create_symlink(dir / "pipe", dir / "pipelink");
  fs::create_directories(dir / "folder");
  const struct {
    fs::path path;
    HashError error;
  } cases[] = {
      {dir / "pipe", HashError::notRegularFile},
      {dir / "pipelink", HashError::notRegularFile},
      {"/dev/zero", HashError::notRegularFile},  // would never end
      {dir / "folder", HashError::notRegularFile},
      {dir / "missing", HashError::notFound},
  };
  // Links are followed before the type is checked, so a link to a pipe is refused like the pipe. A
  // missing path has its own error and is not lumped in with wrong types.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = computeFileHashes(c.path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(FileHashes, UnreadableFileReportsPermission) {
  TempDir dir;
  const auto file = dir.write("secret", "x");
  fs::permissions(file, fs::perms::none);
  // A privileged process can open a file that has no permission bits at all, so the override has
  // to stay off while the hash runs.
  testing::WithoutFileAccessOverride unprivileged;
  auto result = computeFileHashes(file);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HashError::permissionDenied);
  EXPECT_FALSE(localizedDescription(result.error()).empty());
}

TEST(FileHashes, CancelledBeforeTheFirstChunk) {
  TempDir dir;
  const auto file = dir / "data";
  writeRandom(file, kHashChunkSize * 4, 1);
  std::stop_source stop;
  // Stopping before the call makes the outcome certain; a stop sent from another thread could
  // arrive after the hash was done. The token is already set when reading would begin.
  stop.request_stop();
  auto result = computeFileHashes(file, stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HashError::cancelled);
}

}  // namespace
}  // namespace quorvane
