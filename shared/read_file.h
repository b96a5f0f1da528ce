#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The whole content of a regular file, or nothing (missing, not a regular file, unreadable).
// Opened non-blocking, so a FIFO put in a file's place cannot stall the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path& path);

enum class FileReadError { missing, notRegularFile, tooLarge, unreadable };

// The same for a file of at most `limit` bytes. FIFOs, devices and sockets are refused before
// they are opened, and never more than limit + 1 bytes are read, so a file that grows or
// misreports its size (as /proc files do) cannot exhaust memory.
std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path,
                                                          std::size_t limit);

}  // namespace quorvane
