/*
 * Turns an icon name into a file by searching a theme, then its parents, then hicolor, then loose
 * files in the base folders. findIconFile builds the list of base folders and hands it down the
 * whole search, because a scan stores positions in that list rather than paths. Each theme's index
 * and folder listings sit in a process-wide cache that is checked with stat calls and rebuilt when
 * stale, so a lookup in a current scan lists no folders. GSettings is asked for the theme name
 * when the caller gives none.
 */
#include "platform/desktop/icon_theme.h"

#include <gio/gio.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <cstdlib>
#include <set>
#include <system_error>

#include "platform/desktop/key_file.h"
#include "platform/desktop/xdg_dirs.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The order is a preference: a position in this array is stored with each icon found, so with the
// same directory and base folder a .png is taken before a .svg.
constexpr std::string_view kExtensions[] = {".png", ".svg", ".xpm"};

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Empty items vanish, so "16x16/apps, ,scalable/apps," gives two parts and a trailing comma does
// no harm.
std::vector<std::string> splitCommas(std::string_view list) {
  std::vector<std::string> parts;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view part = list.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return parts;
}

// strtol stops at the first character that is not a digit, so "48px" reads as 48. A missing key, a
// value without digits, a negative one or one above 100000 gives the fallback.
int toInt(const KeyFile::Group& group, std::string_view key, int fallback) {
  const auto it = group.find(key);
  if (it == group.end()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  if (end == it->second.c_str() || v < 0 || v > 100000) return fallback;
  return static_cast<int>(v);
}

// One sized directory of a theme. Sizes are in unscaled units, and the defaults here are what an
// index that leaves out Type and Threshold ends up with.
struct ThemeDirectory {
  std::string subdir;
  enum class Type { fixed, scalable, threshold } type = Type::threshold;
  int size = 0, scale = 1, minSize = 0, maxSize = 0, threshold = 2;

  // The scale has to be equal, not just the pixel count: a directory of size 24 at scale 2 does
  // not match a request for 48 at scale 1. It can still win through distance(), where both come to
  // 48 pixels.
  bool matches(int wanted, int wantedScale) const {
    if (scale != wantedScale) return false;
    switch (type) {
      case Type::fixed:
        return size == wanted;
      case Type::scalable:
        return minSize <= wanted && wanted <= maxSize;
      case Type::threshold:
        return size - threshold <= wanted && wanted <= size + threshold;
    }
    return false;
  }

  // Works in real pixels, size times scale. A request for 24 at scale 2 is 48 pixels: a fixed
  // directory of 32 at scale 1 is 16 away, and a scalable one covering 16 to 256 is 0 away.
  int distance(int wanted, int wantedScale) const {
    const int w = wanted * wantedScale;
    switch (type) {
      case Type::fixed:
        return std::abs(size * scale - w);
      case Type::scalable:
        if (w < minSize * scale) return minSize * scale - w;
        if (w > maxSize * scale) return w - maxSize * scale;
        return 0;
      case Type::threshold:
        if (w < (size - threshold) * scale) return minSize * scale - w;
        if (w > (size + threshold) * scale) return w - maxSize * scale;
        return 0;
    }
    return INT_MAX;
  }
};

struct Theme {
  std::vector<ThemeDirectory> directories;
  std::vector<std::string> parents;
};

// The first base folder with a loadable index that has an "Icon Theme" group supplies the whole
// description; indexes are not merged across bases. The name becomes a path component, so names
// with a slash and the two dot names are refused before any file is touched.
std::optional<Theme> loadTheme(std::string_view name, const std::vector<fs::path>& bases) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return std::nullopt;
  for (const auto& base : bases) {
    auto file = KeyFile::load(base / std::string(name) / "index.theme");
    if (!file) continue;
    const KeyFile::Group* info = file->group("Icon Theme");
    if (info == nullptr) continue;
    Theme theme;
    std::vector<std::string> names;
    // Scaled directories follow the plain ones. The resulting position matters later: it is the
    // directory index kept in ThemeScan and the first sort key there.
    for (const char* key : {"Directories", "ScaledDirectories"}) {
      if (auto it = info->find(key); it != info->end()) {
        for (auto& d : splitCommas(it->second)) names.push_back(std::move(d));
      }
    }
    for (const auto& subdir : names) {
      const KeyFile::Group* g = file->group(subdir);
      if (g == nullptr || subdir.find("..") != std::string::npos) continue;
      ThemeDirectory d;
      d.subdir = subdir;
      d.size = toInt(*g, "Size", 0);
      d.scale = toInt(*g, "Scale", 1);
      // Both limits fall back to Size, so a Scalable directory of size 48 that gives neither
      // matches 48 alone.
      d.minSize = toInt(*g, "MinSize", d.size);
      d.maxSize = toInt(*g, "MaxSize", d.size);
      d.threshold = toInt(*g, "Threshold", 2);
      if (auto t = g->find("Type"); t != g->end()) {
        if (t->second == "Fixed") d.type = ThemeDirectory::Type::fixed;
        if (t->second == "Scalable") d.type = ThemeDirectory::Type::scalable;
      }
      // A missing or unusable Size has become 0 by now, and such a directory could not be compared
      // with a request.
      if (d.size > 0) theme.directories.push_back(std::move(d));
    }
    if (auto it = info->find("Inherits"); it != info->end()) theme.parents = splitCommas(it->second);
    return theme;
  }
  return std::nullopt;
}

// What identifies one version of a file or folder: a change of any part means it changed.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t seconds = 0, nanoseconds = 0;
  off_t size = 0;
  // Two stamps of a missing path are equal, so a folder that was absent at scan time and still is
  // does not make the scan stale.
  bool exists = false;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// stat follows symbolic links, so a linked theme folder is tracked through its target. Every
// failure, not just a missing path, gives the empty stamp.
Stamp stampOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, true};
}

// One theme, its index read once, and the icons its folders hold in every base folder, listed
// once. Read again when the index or any of those folders changes (a new icon changes its
// folder; a new folder changes its parent).
struct ThemeScan {
  Theme theme;
  fs::path index;
  Stamp indexStamp;
  std::vector<std::pair<fs::path, Stamp>> folders;  // every folder listed, and the theme roots
  // icon name -> (directory index, base index, extension index), in that order
  std::unordered_map<std::string, std::vector<std::array<int, 3>>> icons;

  // Costs one stat for the index and up to one for each watched folder, stopping at the first
  // difference.
  bool current() const {
    if (stampOf(index) != indexStamp) return false;
    for (const auto& [folder, stamp] : folders) {
      if (stampOf(folder) != stamp) return false;
    }
    return true;
  }
};

// Gives null when no base folder has an index for the theme or it cannot be loaded. The theme's
// folders are then listed in every base, as a base without an index may still add icons to it.
std::unique_ptr<ThemeScan> scanTheme(const std::string& name, const std::vector<fs::path>& bases) {
  // The index that counts is the first one found, as loadTheme reads it.
  fs::path index;
  for (const auto& base : bases) {
    if (isFile(base / name / "index.theme")) {
      index = base / name / "index.theme";
      break;
    }
  }
  if (index.empty()) return nullptr;
  auto scan = std::make_unique<ThemeScan>();
  scan->index = index;
  // Stamped before the index is read: a change during the read then leaves an old stamp behind,
  // and the next current() call sees the difference.
  scan->indexStamp = stampOf(index);
  auto theme = loadTheme(name, bases);
  if (!theme) return nullptr;
  scan->theme = std::move(*theme);
  std::set<fs::path> watched;
  auto watch = [&](const fs::path& folder) {
    // The set keeps a shared level, such as 48x48 for both 48x48/apps and 48x48/places, from being
    // stamped twice. Stamps are taken before the folder is listed, for the same reason as the
    // index stamp.
    if (watched.insert(folder).second) scan->folders.emplace_back(folder, stampOf(folder));
  };
  for (int b = 0; b < int(bases.size()); ++b) {
    const fs::path root = bases[b] / name;
    // Watched even when it does not exist, so that creating the theme's folder in this base later
    // makes the scan stale.
    watch(root);
    if (!stampOf(root).exists) continue;
    for (int d = 0; d < int(scan->theme.directories.size()); ++d) {
      const fs::path folder = root / scan->theme.directories[d].subdir;
      // Each level of the folder, so one made later is noticed where it appears.
      for (fs::path level = root; const auto& part : fs::path(scan->theme.directories[d].subdir)) {
        level /= part;
        // If 48x48 exists but 48x48/apps does not, 48x48 stays watched: creating apps changes its
        // modification time.
        if (!stampOf(level).exists) {
          watch(level.parent_path());
          break;
        }
        watch(level);
      }
      std::error_code error;
      // With the error argument, a folder that cannot be opened gives an empty range, so it adds
      // no icons and the scan goes on.
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path file = entry.path().filename();
        const std::string extension = file.extension().string();
        for (int e = 0; e < int(std::size(kExtensions)); ++e) {
          if (extension != kExtensions[e]) continue;
          if (!entry.is_regular_file(error)) break;
          // stem() drops the last extension only, so "org.example.App.png" is stored under
          // "org.example.App".
          scan->icons[file.stem().string()].push_back({d, b, e});
        }
      }
    }
  }
  // The loops run base by base and folder entries come in no fixed order. Sorting puts the
  // directory first, so {0, 1, 0} comes before {1, 0, 0}; lookupInTheme depends on this.
  for (auto& [icon, places] : scan->icons) std::sort(places.begin(), places.end());
  return scan;
}

// The scans of this process, by base folders and theme name; any thread may ask.
class ThemeScans {
 public:
  // A copy of the shared scan keeps it alive while the caller reads it.
  std::shared_ptr<const ThemeScan> get(const std::string& name, const std::vector<fs::path>& bases) {
    // The base folders are part of the key because a scan's base indexes hold only for the list it
    // was made with.
    std::string key = name;
    for (const auto& base : bases) key += '\n' + base.string();
    // Held through the check and the scan, so two threads asking for the same theme do not both
    // list it; the second waits and gets the finished scan.
    std::lock_guard lock(mutex_);
    auto& slot = scans_[key];
    // A stale scan is replaced, not altered, so callers still holding the old one can finish with
    // it. A null result is stored but tried again on each call, which lets a theme installed later
    // be found.
    if (!slot || !slot->current()) slot = scanTheme(name, bases);
    return slot;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ThemeScan>> scans_;
};

ThemeScans& themeScans() {
  static ThemeScans scans;
  return scans;
}

// Answers from the cached listing without touching the disk. The first pass wants a matching
// directory; the second settles for the nearest one. `bases` must be the list the scan was made
// with.
std::optional<fs::path> lookupInTheme(const std::string& icon, int size, int scale,
                                      const std::string& themeName, const ThemeScan& scan,
                                      const std::vector<fs::path>& bases) {
  const auto found = scan.icons.find(icon);
  if (found == scan.icons.end()) return std::nullopt;
  const auto& dirs = scan.theme.directories;
  auto file = [&](const std::array<int, 3>& place) {
    return bases[place[1]] / themeName / dirs[place[0]].subdir / (icon + std::string(kExtensions[place[2]]));
  };
  // The places are in directory order, then base folder, then extension: the first of a
  // directory is the file that directory gives.
  for (const auto& place : found->second) {
    if (dirs[place[0]].matches(size, scale)) return file(place);
  }
  // Equal distances go to the larger icon: scaling down looks better than scaling up.
  std::optional<fs::path> closest;
  int best = INT_MAX;
  int bestPixels = 0;
  int lastDirectory = -1;
  for (const auto& place : found->second) {
    // Places are sorted, so the first one of a directory already has the preferred base and
    // extension. Of {2, 0, 1} and {2, 1, 0} only the former is weighed.
    if (place[0] == lastDirectory) continue;
    lastDirectory = place[0];
    const ThemeDirectory& dir = dirs[place[0]];
    const int distance = dir.distance(size, scale);
    const int pixels = dir.size * dir.scale;
    // For 48 pixels, fixed directories of 32 and 64 are both 16 away; 64 replaces 32 because it
    // has more pixels, whichever comes first.
    if (distance > best || (distance == best && pixels <= bestPixels)) continue;
    closest = file(place);
    best = distance;
    bestPixels = pixels;
  }
  return closest;
}

// Searches depth first: one parent's whole ancestry comes before the next parent. As lookupInTheme
// also returns near sizes, a theme holding the icon in any size wins over a parent with the exact
// one. `visited` ends cycles, such as two themes that inherit each other.
std::optional<fs::path> findInThemeChain(const std::string& icon, int size, int scale,
                                         const std::string& themeName,
                                         const std::vector<fs::path>& bases,
                                         std::set<std::string>& visited) {
  if (!visited.insert(themeName).second) return std::nullopt;
  if (themeName.empty() || themeName.find('/') != std::string::npos || themeName == "." || themeName == "..")
    return std::nullopt;
  const auto scan = themeScans().get(themeName, bases);
  if (!scan) return std::nullopt;
  if (auto found = lookupInTheme(icon, size, scale, themeName, *scan, bases)) return found;
  for (const auto& parent : scan->theme.parents) {
    if (auto found = findInThemeChain(icon, size, scale, parent, bases, visited)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> iconBaseDirs() {
  std::vector<fs::path> dirs{homeFolder() / ".icons"};
  for (const auto& base : xdgDataDirs()) dirs.push_back(base / "icons");
  dirs.emplace_back("/usr/share/pixmaps");
  return dirs;
}

std::string currentIconThemeName() {
  std::string name;
  // g_settings_new aborts on a missing schema, so look it up first.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    // TRUE includes the parent sources, so a schema installed in any of the system's schema
    // folders is found.
    if (GSettingsSchema* schema =
            g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
      // Reading a key the schema lacks would abort the process, just as a missing schema would.
      if (g_settings_schema_has_key(schema, "icon-theme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* value = g_settings_get_string(settings, "icon-theme");
        if (value != nullptr) name = value;
        g_free(value);
        g_object_unref(settings);
      }
      g_settings_schema_unref(schema);
    }
  }
  return name.empty() ? "hicolor" : name;
}

bool iconThemeInstalled(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return false;
  for (const auto& base : iconBaseDirs()) {
    if (isFile(base / std::string(name) / "index.theme")) return true;
  }
  return false;
}

// findIconFile does not call this; an empty theme there means currentIconThemeName(). A caller
// that wants the Adwaita step has to pass this result in. The last answer, hicolor, is given
// without checking that it is installed.
std::string resolvedIconThemeName() {
  // hicolor is what currentIconThemeName() answers when the desktop names no theme.
  if (std::string desktop = currentIconThemeName(); desktop != "hicolor" && iconThemeInstalled(desktop))
    return desktop;
  if (iconThemeInstalled("Adwaita")) return "Adwaita";
  return "hicolor";
}

std::optional<fs::path> findIconFile(std::string_view iconName, int size, int scale,
                                     std::string_view theme) {
  if (iconName.empty() || size <= 0 || scale <= 0) return std::nullopt;
  const fs::path asPath{std::string(iconName)};
  if (asPath.is_absolute()) {
    if (isFile(asPath)) return asPath;
    return std::nullopt;
  }
  // Past this point the name is joined to folder paths, so a relative name with a slash is
  // refused.
  if (iconName.find('/') != std::string_view::npos) return std::nullopt;
  std::string icon(iconName);
  // Some entries name the file ("foo.png"); themes hold the bare name.
  std::string bare = icon;
  for (const auto ext : kExtensions) {
    // The length check keeps a name that is nothing but an extension, such as ".png", from
    // becoming empty.
    if (bare.size() > ext.size() && bare.ends_with(ext)) bare.resize(bare.size() - ext.size());
  }
  const std::string themeName = theme.empty() ? currentIconThemeName() : std::string(theme);
  const auto bases = iconBaseDirs();
  std::set<std::string> visited;
  if (auto found = findInThemeChain(bare, size, scale, themeName, bases, visited)) return found;
  // Shares `visited` with the search above, so when hicolor was the theme itself or one of its
  // ancestors this returns at once.
  if (auto found = findInThemeChain(bare, size, scale, "hicolor", bases, visited)) return found;
  for (const auto& base : bases) {
    // A name given with its extension is tried exactly as written first, before the bare name with
    // each extension in the same folder.
    if (bare != icon && isFile(base / icon)) return base / icon;
    for (const auto ext : kExtensions) {
      fs::path file = base / (bare + std::string(ext));
      if (isFile(file)) return file;
    }
  }
  return std::nullopt;
}

}  // namespace quorvane
