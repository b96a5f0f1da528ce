#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The whole content of a regular file, or nothing (missing, not a regular file, unreadable).
// Opened non-blocking, so a FIFO put in a file's place cannot stall the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path& path);

}  // namespace quorvane
