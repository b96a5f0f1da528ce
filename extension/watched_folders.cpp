/*
 * Decides which folders get the menu and whether a path lies in one of them. The list is built
 * from the root, the home folder and the user's visible volumes found in the mount table, then
 * sorted and stripped of duplicates. currentWatchedFolders gathers the inputs from the system and
 * passes them to watchedFolders, which depends only on its arguments. Paths are compared as text,
 * so symbolic links are not resolved.
 */
#include "extension/watched_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "shared/read_file.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// The mount table writes special characters as a backslash and three octal digits: \040 is 0 * 64
// + 4 * 8 + 0 = 32, a space. A backslash without three such digits after it is kept as it stands.
std::string unescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(),
                                            [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        // Skips the three digits; the loop's own increment steps over the backslash.
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Compares whole path elements rather than characters, so "/media/alice" is not inside
// "/media/al". A folder counts as inside itself.
bool isInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last element of a trailing slash
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// A volume below one of the media folders whose own name is not hidden.
bool isVisibleVolumeBelow(const fs::path& mountPoint, const fs::path& mediaFolder) {
  if (mountPoint == mediaFolder || !isInside(mountPoint, mediaFolder)) return false;
  // Takes the first element below the media folder: for "/media/al/disk/sub" under "/media/al"
  // that is "disk". The isInside test above ensures the relative path does not begin with "..".
  const std::string name = mountPoint.lexically_relative(mediaFolder).begin()->native();
  return !name.empty() && name.front() != '.';
}

}  // namespace

std::vector<fs::path> mountPoints(std::string_view mountTable) {
  std::vector<fs::path> points;
  while (!mountTable.empty()) {
    const auto end = mountTable.find('\n');
    std::string_view line = mountTable.substr(0, end);
    // The table is advanced before the line is examined, so skipping a malformed line cannot loop
    // forever.
    mountTable = end == std::string_view::npos ? std::string_view{} : mountTable.substr(end + 1);
    // device, mount point, type, ...
    const auto first = line.find(' ');
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first + 1);
    const std::string_view field = line.substr(0, line.find(' '));
    // Unescaping comes after the split, otherwise a space in a mount point's name would cut the
    // field short.
    if (!field.empty() && field.front() == '/') points.emplace_back(unescapeMountField(field));
  }
  return points;
}

std::vector<fs::path> watchedFolders(const fs::path& home, std::string_view user,
                                     std::string_view mountTable) {
  std::vector<fs::path> folders{"/"};
  if (home.is_absolute()) folders.push_back(home.lexically_normal());
  if (!user.empty()) {
    const fs::path media[] = {fs::path("/media") / user, fs::path("/run/media") / user};
    for (const auto& point : mountPoints(mountTable)) {
      for (const auto& folder : media) {
        if (isVisibleVolumeBelow(point, folder)) folders.push_back(point);
      }
    }
  }
  // unique removes only neighbouring duplicates, so the sort must come first. A home of "/", for
  // instance, would otherwise leave the root listed twice.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

std::vector<fs::path> currentWatchedFolders() {
  fs::path home;
  std::string user;
  // A missing or relative HOME is passed over in favour of the home folder in the password entry.
  if (const char* env = std::getenv("HOME"); env && *env == '/') home = env;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
    // The entry's strings point into the local buffer, so they are copied here before it goes out
    // of scope.
    user = found->pw_name;
    if (home.empty() && found->pw_dir) home = found->pw_dir;
  }
  // Without a readable table the volumes are simply absent; the root and the home folder remain.
  const auto table = readRegularFile("/proc/self/mounts");
  return watchedFolders(home, user, table.value_or(std::string{}));
}

bool isWatched(std::string_view path, const std::vector<fs::path>& folders) {
  if (path.empty() || path.front() != '/') return false;
  // Files hands over normal paths; "/" watched means every one of them is.
  const bool dotted = path.find("/.") != std::string_view::npos;
  // The dot test is deliberately coarse: a hidden name such as "/home/al/.config" also misses this
  // shortcut, but the full comparison below still accepts it.
  if (!dotted && std::find(folders.begin(), folders.end(), fs::path("/")) != folders.end()) return true;
  // Resolves dot elements before comparing: "/media/al/disk/../../b" becomes "/media/b", which is
  // not inside "/media/al/disk" although its text starts that way.
  const fs::path normal = fs::path(path).lexically_normal();
  return std::any_of(folders.begin(), folders.end(),
                     [&](const fs::path& folder) { return isInside(normal, folder); });
}

}  // namespace quorvane
