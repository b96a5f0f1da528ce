#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvane {

struct AtomicWriteOptions {
  // Permissions of the new file. With exactMode the umask is overridden (secrets: 0600).
  mode_t mode = 0644;
  bool exactMode = false;
  // The temporary file is <folder>/<tempPrefix><UUID>.tmp; empty means "." + name + ".".
  std::string tempPrefix;
};

// Replaces `target` with `bytes` so readers see either the old file or the whole new one:
// temp file in the same folder (O_EXCL|O_CLOEXEC), full write, fsync, rename.
// The temporary file is removed on any failure.
std::expected<void, std::error_code> atomicWriteFile(const std::filesystem::path& target,
                                                     std::string_view bytes,
                                                     const AtomicWriteOptions& options = {});

// Writes every byte to `fd`, retrying on EINTR and short writes.
std::expected<void, std::error_code> writeAll(int fd, std::string_view bytes);

}  // namespace quorvane
