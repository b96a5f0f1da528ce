#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace quorvane {

struct FileHashes {
  std::string sha256;  // 64 lowercase hexadecimal characters
  std::string md5;     // 32 lowercase hexadecimal characters
  bool operator==(const FileHashes&) const = default;
};

enum class HashError { cancelled, notFound, permissionDenied, notRegularFile, openFailed, readFailed };

std::string localizedDescription(HashError error);

// Chunk size of every read: memory stays constant whatever the file's size.
inline constexpr std::size_t kHashChunkSize = 64 * 1024;

// SHA-256 and MD5 of one regular file from a single read, the two digests computed side by
// side. Anything but a regular file is refused before a byte is read. `stop` is checked
// before every chunk and after the last one.
std::expected<FileHashes, HashError> computeFileHashes(const std::filesystem::path& file,
                                                       std::stop_token stop = {});

}  // namespace quorvane
