/*
 * Reads a regular file into a string, treating the size the system reports only as a hint. The
 * path is checked with stat, opened without blocking, then checked again with fstat on the
 * descriptor, because the path may name something else by then. A failure leaves as a reason
 * paired with an errno value; the overload that returns an optional drops both.
 */
#include "shared/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/process/unique_fd.h"

namespace quorvane {

std::optional<std::string> readRegularFile(const std::filesystem::path& path) {
  auto bytes = readRegularFile(path, kWholeFile);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

namespace {

std::unexpected<FileReadFailure> failure(FileReadError reason, int errorNumber) {
  return std::unexpected(FileReadFailure{reason, errorNumber});
}

std::unexpected<FileReadFailure> notRegular(const struct stat& st) {
  return failure(FileReadError::notRegularFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

}  // namespace

std::expected<std::string, FileReadFailure> readRegularFile(const std::filesystem::path& path,
                                                            std::size_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int code = errno;
    return failure(code == ENOENT ? FileReadError::missing : FileReadError::unreadable, code);
  }
  // Checked before opening: opening some devices has side effects of its own.
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  if (static_cast<std::size_t>(st.st_size) > limit) return failure(FileReadError::tooLarge, EFBIG);

  // O_NONBLOCK: if the path was swapped for a FIFO since the check, opening it cannot hang.
  UniqueFD fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return failure(FileReadError::unreadable, errno);
  if (::fstat(fd.get(), &st) != 0) return failure(FileReadError::unreadable, errno);
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  std::string bytes;
  // Starts at the reported size but at no less than 4096, so a file that reports 0 still gets
  // room. kWholeFile is one below the maximum so that limit + 1 cannot wrap.
  bytes.resize(std::min<std::size_t>(limit + 1, std::max<std::size_t>(st.st_size, 4096)));
  std::size_t got = 0;
  while (got <= limit) {
    // As got <= limit here, growing always makes room, so a read of 0 means end of file. With a
    // large limit, a 5000-byte file fills its buffer, which doubles to 10000 before that last
    // read.
    if (got == bytes.size()) bytes.resize(std::min(limit + 1, bytes.size() * 2));
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(FileReadError::unreadable, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return failure(FileReadError::tooLarge, EFBIG);
  bytes.resize(got);
  return bytes;
}

}  // namespace quorvane
