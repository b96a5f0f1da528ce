#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace quorvane {

// The whole content of a regular file, or nothing (missing, not a regular file, unreadable).
// Opened non-blocking, so a FIFO put in a file's place cannot stall the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path& path);

enum class FileReadError { missing, notRegularFile, tooLarge, unreadable };

// Why a read failed, with the system's code for it: the failed call's errno, EISDIR or EINVAL
// for a folder or another kind of file, EFBIG for a file over the limit.
struct FileReadFailure {
  FileReadError reason = FileReadError::unreadable;
  int errorNumber = 0;

  bool operator==(FileReadError other) const { return reason == other; }
  bool operator==(const FileReadFailure&) const = default;
};

// A limit that only memory sets.
inline constexpr std::size_t kWholeFile = std::numeric_limits<std::size_t>::max() - 1;

// The same for a file of at most `limit` bytes. FIFOs, devices and sockets are refused before
// they are opened, and never more than limit + 1 bytes are read, so a file that grows or
// misreports its size (as /proc files do) cannot exhaust memory.
std::expected<std::string, FileReadFailure> readRegularFile(const std::filesystem::path& path,
                                                            std::size_t limit);

}  // namespace quorvane
