#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace quorvane {

// What a file-backed cache compares to decide whether to read again: a replaced file
// (new inode) or a rewrite within the same clock tick (new size) is noticed too.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  off_t size = 0;

  friend bool operator==(const FileKey& a, const FileKey& b) {
    return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.size == b.size;
  }
};

FileKey fileKeyFromStat(const struct stat& st);

// stat(2) of `path` (symlinks followed); nothing when the call fails.
std::optional<FileKey> fileKeyOf(const std::filesystem::path& path);

}  // namespace quorvane
