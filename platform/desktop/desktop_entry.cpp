/*
 * Finds, reads and judges freedesktop .desktop files. A desktop-file ID goes through
 * findApplication, which searches the applications folders in precedence order, loads the first
 * match and then tests whether it can be launched. Entries keep raw key text: escapes are undone
 * when a value is read, so list splitting still sees them. ID lookup and ID derivation are inverse
 * walks, one turning "-" into possible sub-folders, the other joining path components with "-".
 * Failures come back as empty optionals or error values.
 */
#include "platform/desktop/desktop_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/desktop/xdg_dirs.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGroup = "Desktop Entry";
constexpr std::string_view kSuffix = ".desktop";

// The locale names to try for "Name[...]", most specific first.
std::vector<std::string> localeVariants() {
  // The first variable set decides alone, in the order LC_ALL, LC_MESSAGES, LANG; later ones are
  // not merged in.
  std::optional<std::string> locale = environmentValue("LC_ALL");
  if (!locale) locale = environmentValue("LC_MESSAGES");
  if (!locale) locale = environmentValue("LANG");
  if (!locale || *locale == "C" || *locale == "POSIX") return {};
  std::string s = *locale;
  std::string modifier;
  // The modifier is cut first because it stands last, after the codeset. The "@" and "_" stay in
  // their parts so that plain concatenation rebuilds the names: "de_AT.UTF-8@euro" gives
  // "de_AT@euro", "de_AT", "de@euro", "de".
  if (const auto at = s.find('@'); at != std::string::npos) {
    modifier = s.substr(at);
    s.erase(at);
  }
  if (const auto dot = s.find('.'); dot != std::string::npos) s.erase(dot);
  std::string lang = s;
  std::string country;
  if (const auto us = s.find('_'); us != std::string::npos) {
    lang = s.substr(0, us);
    country = s.substr(us);
  }
  std::vector<std::string> out;
  if (!country.empty() && !modifier.empty()) out.push_back(lang + country + modifier);
  if (!country.empty()) out.push_back(lang + country);
  if (!modifier.empty()) out.push_back(lang + modifier);
  out.push_back(lang);
  return out;
}

bool isExecutableFile(const fs::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
  // because folders usually carry execute permission too.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Finds `rest` (an ID tail without ".desktop") under `dir`, where each "-" may also stand for
// a sub-folder. Only folders that exist are entered, so the search stays small.
std::optional<fs::path> findInApplicationsDir(const fs::path& dir, std::string_view rest) {
  // The literal name is tried before any folder split. For "a-b-c" the order is a-b-c.desktop,
  // a/b-c.desktop, a/b/c.desktop, then a-b/c.desktop, as far as the folders exist.
  const fs::path direct = dir / (std::string(rest) + std::string(kSuffix));
  std::error_code ec;
  if (fs::is_regular_file(direct, ec)) return direct;
  for (std::size_t dash = rest.find('-'); dash != std::string_view::npos;
       dash = rest.find('-', dash + 1)) {
    const std::string_view prefix = rest.substr(0, dash);
    // An empty prefix or "." would search the same folder again, and ".." would leave the
    // applications folder.
    if (prefix.empty() || prefix == "." || prefix == "..") continue;
    const fs::path sub = dir / std::string(prefix);
    if (!isDirectory(sub)) continue;
    // The tail gets shorter with each level, so the recursion ends. A miss below `sub` goes on to
    // the next dash.
    if (auto found = findInApplicationsDir(sub, rest.substr(dash + 1))) return found;
  }
  return std::nullopt;
}

}  // namespace

std::string_view describe(DesktopEntryError error) {
  switch (error) {
    case DesktopEntryError::unreadable:
      return "the desktop file cannot be read";
    case DesktopEntryError::tooLarge:
      return "the desktop file is too large";
    case DesktopEntryError::noDesktopEntryGroup:
      return "the file has no [Desktop Entry] group";
  }
  return "unknown error";
}

std::optional<std::string> DesktopEntry::string(std::string_view key) const {
  const auto it = keys.find(key);
  if (it == keys.end()) return std::nullopt;
  return unescapeString(it->second);
}

bool DesktopEntry::boolean(std::string_view key) const {
  const auto it = keys.find(key);
  // A missing key and a value that is no boolean both read as false.
  return it != keys.end() && parseBoolean(it->second).value_or(false);
}

std::vector<std::string> DesktopEntry::list(std::string_view key) const {
  std::vector<std::string> items;
  const auto it = keys.find(key);
  if (it == keys.end()) return items;
  const std::string_view raw = it->second;
  std::string element;
  auto finish = [&] {
    // Unescaping comes after splitting, element by element, so that only a raw ";" separates.
    if (!element.empty()) items.push_back(unescapeString(element));
    element.clear();
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only "\;" is resolved here; the raw value "a;b\;c;" gives "a" and "b;c".
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == ';') {
      element += ';';
      ++i;
    } else if (raw[i] == ';') {
      finish();
    } else {
      element += raw[i];
    }
  }
  // Stores a last element that has no ";" after it; after a trailing ";" the element is empty and
  // nothing is added.
  finish();
  return items;
}

std::string DesktopEntry::name() const {
  for (const auto& variant : localeVariants()) {
    if (auto v = string("Name[" + variant + "]")) return *v;
  }
  return string("Name").value_or("");
}

std::expected<DesktopEntry, DesktopEntryError> parseDesktopEntry(std::string_view text,
                                                                 fs::path path) {
  const KeyFile file = KeyFile::parse(text);
  const KeyFile::Group* group = file.group(kGroup);
  if (group == nullptr) return std::unexpected(DesktopEntryError::noDesktopEntryGroup);
  DesktopEntry entry;
  entry.path = std::move(path);
  // The group is copied, so the entry does not depend on the local KeyFile. `id` stays empty here,
  // since no applications folder is consulted.
  entry.keys = *group;
  return entry;
}

std::expected<DesktopEntry, DesktopEntryError> loadDesktopEntry(const fs::path& path) {
  auto file = KeyFile::load(path);
  if (!file) {
    // Every load error other than tooLarge is reported as unreadable.
    return std::unexpected(file.error() == KeyFileError::tooLarge ? DesktopEntryError::tooLarge
                                                                  : DesktopEntryError::unreadable);
  }
  const KeyFile::Group* group = file->group(kGroup);
  if (group == nullptr) return std::unexpected(DesktopEntryError::noDesktopEntryGroup);
  DesktopEntry entry;
  entry.path = path;
  entry.keys = *group;
  entry.id = desktopFileID(path).value_or("");
  return entry;
}

std::vector<fs::path> applicationDirs() {
  std::vector<fs::path> dirs;
  for (const auto& base : xdgDataDirs()) dirs.push_back(base / "applications");
  return dirs;
}

std::optional<std::string> desktopFileID(const fs::path& path) {
  // The path is normalized by text alone: "." and ".." go, symbolic links are not resolved.
  const fs::path file = fs::absolute(path).lexically_normal();
  // A file named just ".desktop" has no extension for std::filesystem, so it gets no ID, in line
  // with isValidDesktopFileID.
  if (file.extension() != kSuffix) return std::nullopt;
  for (const auto& dir : applicationDirs()) {
    const fs::path relative = file.lexically_relative(dir);
    // An empty result means no relative path exists; a leading ".." means the file lies outside
    // this folder.
    if (relative.empty() || *relative.begin() == "..") continue;
    std::string id;
    for (const auto& part : relative) {
      if (!id.empty()) id += '-';
      id += part.string();
    }
    return id;
  }
  return std::nullopt;
}

bool isValidDesktopFileID(std::string_view id) {
  // The strict size comparison demands a non-empty stem, so ".desktop" alone is refused.
  // findApplication relies on this when it cuts the suffix off.
  return id.size() > kSuffix.size() && id.ends_with(kSuffix) &&
         id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

bool isUsableApplication(const DesktopEntry& entry) {
  if (entry.type() != "Application" || entry.hidden()) return false;
  // D-Bus activation makes up for a missing Exec, so callers cannot assume that a usable entry has
  // an Exec line.
  if (!entry.exec() && !entry.dbusActivatable()) return false;
  if (auto tryExec = entry.tryExec(); tryExec && !findExecutable(*tryExec)) return false;
  return true;
}

std::optional<DesktopEntry> findApplication(std::string_view desktopID) {
  if (!isValidDesktopFileID(desktopID)) return std::nullopt;
  const std::string_view stem = desktopID.substr(0, desktopID.size() - kSuffix.size());
  for (const auto& dir : applicationDirs()) {
    const auto path = findInApplicationsDir(dir, stem);
    if (!path) continue;
    // The first file with this ID decides: a Hidden copy in a user folder removes the
    // system one.
    auto entry = loadDesktopEntry(*path);
    // This returns instead of trying the next folder, so an unreadable or unusable first match
    // also hides later ones.
    if (!entry || !isUsableApplication(*entry)) return std::nullopt;
    entry->id = std::string(desktopID);
    return std::move(*entry);
  }
  return std::nullopt;
}

std::optional<fs::path> findExecutable(std::string_view program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    const fs::path path(program);
    // A relative path with a slash is refused, not resolved against the working folder or $PATH.
    if (path.is_absolute() && isExecutableFile(path)) return path;
    return std::nullopt;
  }
  const std::string search = environmentValue("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = search;
  while (true) {
    const auto colon = rest.find(':');
    // Without a further colon the count is npos, which takes the whole remainder as the last
    // entry; the loop then ends below.
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      const fs::path candidate = fs::path(std::string(dir)) / std::string(program);
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace quorvane
