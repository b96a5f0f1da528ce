/*
 * Builds file keys from stat results, so that two looks at a path can be compared for changes.
 */
#include "shared/file_key.h"

namespace quorvane {

FileKey fileKeyFromStat(const struct stat& st) {
  return FileKey{st.st_dev, st.st_ino, st.st_mtim, st.st_size};
}

std::optional<FileKey> fileKeyOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fileKeyFromStat(st);
}

}  // namespace quorvane
