/*
 * Works on path names as plain text, and lists one folder level from disk. The name helpers never
 * touch the file system, so they give the same answer for paths that do not exist. The listing
 * keeps the order readdir delivers and does not sort; a folder that cannot be opened looks the
 * same as an empty one.
 */
#include "Quorvane/filetools/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace quorvane {

bool isIgnoredDirectoryName(std::string_view name) {
  static constexpr std::array<std::string_view, 18> names{
      ".git",  ".svn",         ".hg",    "node_modules", ".next",       ".nuxt",
      "dist",  "build",        "DerivedData", ".build",  ".swiftpm",    "__pycache__",
      ".venv", "venv",         ".idea",  ".DS_Store",    "Pods",        "target"};
  return std::ranges::find(names, name) != names.end();
}

std::string lastPathComponent(const std::filesystem::path& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s == "/") return s;
  auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// The result is a view into the caller's text and must not outlive it. "a/b.tar.gz" gives "gz".
std::string_view pathExtension(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

std::string_view deletingPathExtension(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  const std::size_t lastStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  // The dot was searched for in the whole name, so one in the folder part must be ruled out: in
  // "a.d/file" the dot is at 1 and the last component starts at 4, so the name stays whole.
  // Equality covers "x/.profile".
  if (dot == std::string_view::npos || dot <= lastStart) return name;
  return name.substr(0, dot);
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<DirectoryEntry> listVisibleEntries(const std::filesystem::path& folder,
                                               bool followLink) {
  std::vector<DirectoryEntry> entries;
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  int fd = ::open(folder.c_str(), flags);
  if (fd < 0) return entries;
  // From here the stream owns the descriptor and closedir closes it; after a failure it is still
  // ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return entries;
  }
  while (dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (name.empty() || name.front() == '.') continue;  // also "." and ".."
    DirectoryEntry entry;
    entry.name = name;
    unsigned char type = d->d_type;
    // Some file systems leave the type out of the listing, so only those entries cost a stat, made
    // relative to the open folder.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_FIFO;  // any other kind: neither folder nor file
      } else {
        // The entry is still returned, with all three kind flags false.
        entry.typeKnown = false;
      }
    }
    entry.isDirectory = type == DT_DIR;
    entry.isSymlink = type == DT_LNK;
    entry.isRegularFile = type == DT_REG;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

}  // namespace quorvane
