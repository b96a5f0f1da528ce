#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Names that the tree and the merge skip wherever they meet them inside a folder (exact,
// case-sensitive match on the last path component).
bool isIgnoredDirectoryName(std::string_view name);

// The last path component, ignoring trailing slashes ("/" for the root).
std::string lastPathComponent(const std::filesystem::path& path);

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;  // a real folder, not a link to one
  bool isSymlink = false;
  bool isRegularFile = false;
  bool typeKnown = true;  // false when the entry's type could not be read
};

// The direct contents of a folder without hidden names (those starting with "."). Nothing when
// the folder cannot be listed. `followLink` says whether `folder` itself may be a link.
std::vector<DirectoryEntry> listVisibleEntries(const std::filesystem::path& folder,
                                               bool followLink);

enum class FileReadError { missing, notRegularFile, tooLarge, unreadable };

// Reads a whole regular file of at most `limit` bytes. FIFOs, devices and sockets are refused
// without being opened for reading in a way that could block, and never more than limit + 1
// bytes are read, so a file that grows or misreports its size (as /proc files do) cannot
// exhaust memory.
std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& file,
                                                          std::size_t limit);

}  // namespace quorvane
