/*
 * Works out the user's home, data and media folders from environment variables, with the password
 * database, a config file and fixed defaults behind them. homeFolder() is the base for the other
 * lookups, which call it whenever they need a default. The environment is read on every call,
 * while the password database answer is kept for the life of the process. Relative paths in the
 * variables are passed over.
 */
#include "platform/desktop/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace quorvane {

namespace fs = std::filesystem;

std::optional<std::string> environmentValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

const std::optional<fs::path>& passwordDatabaseHome() {
  // A failed lookup is kept as well, so it is not retried. The returned reference stays valid for
  // the whole process.
  static const std::optional<fs::path> home = []() -> std::optional<fs::path> {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fixed starting size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the buffer was too small; it doubles until the entry fits. The entry's strings
    // point into the buffer, so the path is copied out before the buffer goes away.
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
  // "/usr/share/" and "/usr/share" must compare equal for repeats to be found. A trailing slash
  // leaves an empty filename, which parent_path() removes; "/" stays "/". The first occurrence
  // keeps its rank.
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
  // Has to outlive the loop, since `rest` is a view into it.
  const auto fromEnv = environmentValue("XDG_DATA_DIRS");
  if (fromEnv) rest = *fromEnv;
  while (true) {
    const auto colon = rest.find(':');
    const fs::path part(std::string(rest.substr(0, colon)));
    // An empty entry, as in "/a::/b", is not absolute either and drops out here.
    if (part.is_absolute()) add(part);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

namespace {

// A value of user-dirs.dirs: "$HOME/Pictures" or an absolute path, in double quotes, with
// backslash escapes.
std::optional<fs::path> userDirValue(std::string_view raw, const fs::path& home) {
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  raw = raw.substr(1, raw.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  if (value.starts_with("$HOME")) {
    const std::string rest = value.substr(5);
    // Refuses names that merely begin alike, such as "$HOMEWORK".
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    // Joining an absolute path would replace `home`, so the leading slash of "/Pictures" is
    // removed first.
    return home / fs::path(rest).relative_path();
  }
  if (!fs::path(value).is_absolute()) return std::nullopt;
  return fs::path(value);
}

}  // namespace

fs::path userDirOrHome(std::string_view key) {
  const fs::path home = homeFolder();
  std::optional<fs::path> found;
  if (auto value = environmentValue(std::string(key).c_str()); value && fs::path(*value).is_absolute()) {
    found = fs::path(*value);
  } else {
    fs::path config = home / ".config";
    if (auto xdg = environmentValue("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) config = *xdg;
    std::ifstream file(config / "user-dirs.dirs");
    for (std::string line; std::getline(file, line);) {
      // Requires '=' right after the key, so a longer name with the same beginning does not match.
      // The loop runs on, so the last matching line decides.
      if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
      found = userDirValue(std::string_view(line).substr(key.size() + 1), home);
    }
  }
  std::error_code error;
  // equivalent() compares the files themselves, so a link to the home folder also counts as the
  // home folder.
  if (!found || !fs::is_directory(*found, error) || fs::equivalent(*found, home, error)) return home;
  fs::path folder = found->lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder;
}

}  // namespace quorvane
