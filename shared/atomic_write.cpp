/*
 * Replaces a file by filling a uniquely named sibling and renaming it over the target. The steps
 * run in a fixed order: create, set permissions, write, sync, close, rename. A failure after the
 * create goes through one cleanup path that leaves the target as it was.
 */
#include "shared/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shared/secure_random.h"

namespace quorvane {
namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }
}  // namespace

std::expected<void, std::error_code> writeAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());
    }
    // No progress and no errno to report; going round again could loop forever.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> atomicWriteFile(const std::filesystem::path& target,
                                                     std::string_view bytes,
                                                     const AtomicWriteOptions& options) {
  auto uuid = makeUUIDString();
  if (!uuid) return std::unexpected(uuid.error());
  const std::string prefix =
      options.tempPrefix.empty() ? "." + target.filename().string() + "." : options.tempPrefix;
  // It must share the target's folder because rename cannot cross file systems.
  const std::filesystem::path temp = target.parent_path() / (prefix + *uuid + ".tmp");

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
  if (fd < 0) return std::unexpected(lastError());

  // The error arrives as an argument, so errno is read before close and unlink can change it.
  auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  };

  // The umask has already cut the mode given to open: 0666 under umask 022 became 0644.
  if (options.exactMode && ::fchmod(fd, options.mode) != 0) return fail(lastError());
  if (auto written = writeAll(fd, bytes); !written) return fail(written.error());
  if (::fsync(fd) != 0) return fail(lastError());
  int closed = ::close(fd);
  // Keeps fail from closing the descriptor a second time, when the number may belong to another
  // file.
  fd = -1;
  if (closed != 0) return fail(lastError());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(lastError());
  return {};
}

}  // namespace quorvane
