#include "platform/desktop/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace quorvane {

namespace fs = std::filesystem;

std::optional<std::string> environmentValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

const std::optional<fs::path>& passwordDatabaseHome() {
  static const std::optional<fs::path> home = []() -> std::optional<fs::path> {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return fs::path(found->pw_dir);
  }();
  return home;
}

fs::path homeFolder() {
  if (auto home = environmentValue("HOME"); home && fs::path(*home).is_absolute()) return *home;
  if (const auto& home = passwordDatabaseHome()) return *home;
  return "/";
}

std::vector<fs::path> xdgDataDirs() {
  std::vector<fs::path> dirs;
  const auto add = [&](fs::path p) {
    p = p.lexically_normal();
    if (!p.empty() && p.filename().empty()) p = p.parent_path();
    if (std::find(dirs.begin(), dirs.end(), p) == dirs.end()) dirs.push_back(std::move(p));
  };
  if (auto home = environmentValue("XDG_DATA_HOME"); home && fs::path(*home).is_absolute()) {
    add(*home);
  } else {
    add(homeFolder() / ".local/share");
  }
  std::string_view rest = "/usr/local/share:/usr/share";
  const auto fromEnv = environmentValue("XDG_DATA_DIRS");
  if (fromEnv) rest = *fromEnv;
  while (true) {
    const auto colon = rest.find(':');
    const fs::path part(std::string(rest.substr(0, colon)));
    if (part.is_absolute()) add(part);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

}  // namespace quorvane
