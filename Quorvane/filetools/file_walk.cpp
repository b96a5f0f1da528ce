#include "Quorvane/filetools/file_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "shared/unique_fd.h"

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

std::vector<DirectoryEntry> listVisibleEntries(const std::filesystem::path& folder,
                                               bool followLink) {
  std::vector<DirectoryEntry> entries;
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  int fd = ::open(folder.c_str(), flags);
  if (fd < 0) return entries;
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
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_FIFO;  // any other kind: neither folder nor file
      } else {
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

std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& file,
                                                          std::size_t limit) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    return std::unexpected(errno == ENOENT ? FileReadError::missing : FileReadError::unreadable);
  }
  // Checked before opening: opening some devices has side effects of its own.
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileReadError::notRegularFile);
  if (static_cast<std::size_t>(st.st_size) > limit) return std::unexpected(FileReadError::tooLarge);

  // O_NONBLOCK: if the path was swapped for a FIFO since the check, opening it cannot hang.
  UniqueFD fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(FileReadError::unreadable);
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(FileReadError::notRegularFile);
  }
  std::string bytes;
  bytes.resize(std::min<std::size_t>(limit + 1, std::max<std::size_t>(st.st_size, 4096)));
  std::size_t got = 0;
  while (got <= limit) {
    if (got == bytes.size()) bytes.resize(std::min(limit + 1, bytes.size() * 2));
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(FileReadError::unreadable);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return std::unexpected(FileReadError::tooLarge);
  bytes.resize(got);
  return bytes;
}

}  // namespace quorvane
