#pragma once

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

// The extension of a name's last component: the text after its last "."; empty when there is no
// dot, when the only dot is the first character (".gitignore") or when the name ends with the dot.
std::string_view pathExtension(std::string_view name);
// `name` without its extension and its dot; trailing slashes go first, a folder part stays.
std::string_view deletingPathExtension(std::string_view name);

// ASCII letters lower-cased, every other byte kept.
std::string asciiLowercased(std::string_view text);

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

}  // namespace quorvane
