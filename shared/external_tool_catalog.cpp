/*
 * Turns a fixed table of known terminals and editors, plus the user's custom entries, into the
 * list of tools present on this machine. Detection resolves each table row through desktop entries
 * or PATH, removes the default terminal if another row starts the same program, and then appends
 * the custom entries. Two identities are in play: a normalised path decides whether a custom entry
 * is a duplicate, while a resolved program name decides whether two terminals are the same. The
 * table also drives the window class test, so a new terminal row changes both detection and window
 * matching.
 */
#include "shared/external_tool_catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_exec.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The path made absolute and tidied as text, so "/usr/bin/../bin/foot" and "/usr/bin/foot" give
// one key. Links are not resolved: a link and its target stay two keys. When the absolute path
// cannot be had, the path as given is tidied instead.
std::string pathKey(std::string_view path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

// stat follows links, so a dangling link counts as missing; a directory counts as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The ID of a custom entry's desktop file; a file outside the applications folders, or an
// executable, has none.
std::optional<std::string> customDesktopID(const std::string& appPath) {
  if (!appPath.ends_with(".desktop")) return std::nullopt;
  auto entry = loadDesktopEntry(appPath);
  if (!entry || entry->id.empty()) return std::nullopt;
  return entry->id;
}

// The program a tool starts, by name, so one terminal reached two ways is seen as one: a
// link (Debian's alternatives) counts as what it resolves to, and xterm's locale wrappers as
// xterm. Empty when it cannot be told.
std::string programName(const InstalledExternalTool& tool) {
  // Unless it is a desktop file, appPath is itself the program, as with a tool found through the
  // PATH fallback.
  fs::path program = tool.appPath;
  if (tool.appPath.ends_with(".desktop")) {
    auto entry = loadDesktopEntry(tool.appPath);
    if (!entry || !entry->exec()) return {};
    auto tokens = splitExec(*entry->exec());
    if (!tokens || tokens->empty()) return {};
    std::string first;
    // One token can consist of several pieces, so they are joined before the lookup. Only the
    // first token matters: an Exec of "kitty --single-instance" is looked up as "kitty".
    for (const auto& piece : tokens->front()) first += piece.text;
    auto found = findExecutable(first);
    if (!found) return {};
    program = *found;
  }
  std::error_code ec;
  // Follows the whole chain of links: when x-terminal-emulator ends at /usr/bin/kitty, the name is
  // "kitty". If resolving fails, the unresolved file name is used.
  const fs::path resolved = fs::canonical(program, ec);
  const std::string name = (ec ? program : resolved).filename().string();
  if (name == "lxterm" || name == "uxterm" || name == "koi8rxterm") return "xterm";
  return name;
}

}  // namespace

const std::vector<ExternalToolDefinition>& builtInExternalTools() {
  using K = ExternalToolKind;
  // Built at the first call and shared afterwards. Only the first row names a fallback executable,
  // and detectInstalledTools depends on this: it remembers a single index and treats a fallback
  // hit as the default terminal. Rows without the last field match windows by desktop ID alone.
  static const std::vector<ExternalToolDefinition> table = {
      {"terminal", "Terminal", {"org.gnome.Console", "org.gnome.Terminal"}, K::terminal,
       "x-terminal-emulator",
       // and what x-terminal-emulator may be
       {"kgx", "gnome-terminal", "gnome-terminal-server", "xfce4-terminal", "mate-terminal", "lxterminal",
        "qterminal", "terminator", "tilix", "com.gexperts.tilix", "urxvt", "rxvt", "st", "st-256color",
        "sakura", "terminology", "guake", "tilda", "foot", "eterm", "cool-retro-term"}},
      {"warp", "Warp", {"dev.warp.Warp"}, K::terminal, {}, {"warp"}},
      {"ghostty", "Ghostty", {"com.mitchellh.ghostty"}, K::terminal, {}, {"ghostty"}},
      {"alacritty", "Alacritty", {"Alacritty", "org.alacritty.Alacritty"}, K::terminal, {}, {"alacritty"}},
      {"kitty", "kitty", {"kitty"}, K::terminal, {}},
      {"wezterm", "WezTerm", {"org.wezfurlong.wezterm"}, K::terminal, {}, {"wezterm"}},
      {"vscode", "Visual Studio Code", {"code"}, K::editor, {}},
      {"vscode-insiders", "VS Code Insiders", {"code-insiders"}, K::editor, {}},
      {"cursor", "Cursor", {"cursor"}, K::editor, {}},
      {"windsurf", "Windsurf", {"windsurf"}, K::editor, {}},
      {"zed", "Zed", {"dev.zed.Zed"}, K::editor, {}},
      {"sublime", "Sublime Text", {"sublime_text"}, K::editor, {}},
      {"antigravity", "Antigravity", {"antigravity"}, K::editor, {}},
      {"konsole", "Konsole", {"org.kde.konsole"}, K::terminal, {}, {"konsole", "yakuake"}},
      {"xterm", "XTerm", {"debian-xterm", "xterm"}, K::terminal, {}, {"uxterm"}},
      {"gnome-text-editor", "Text Editor", {"org.gnome.TextEditor"}, K::editor, {}},
      {"gedit", "gedit", {"org.gnome.gedit"}, K::editor, {}},
      {"kate", "Kate", {"org.kde.kate"}, K::editor, {}},
  };
  return table;
}

bool isTerminalWindowClass(std::string_view instance, std::string_view className) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string a = lower(instance), b = lower(className);
  // One empty name does no harm below, because no name in the table is empty.
  if (a.empty() && b.empty()) return false;
  for (const auto& row : builtInExternalTools()) {
    if (row.kind != ExternalToolKind::terminal) continue;
    std::vector<std::string> names = row.windowClasses;
    // Desktop IDs count as window names too, so "org.wezfurlong.wezterm" matches without being
    // repeated in windowClasses.
    names.insert(names.end(), row.desktopIDs.begin(), row.desktopIDs.end());
    for (const auto& name : names) {
      const std::string n = lower(name);
      // Whole names are compared, since short ones such as "st" would otherwise match unrelated
      // windows. The pair "gnome-terminal-server", "Gnome-terminal" matches the first row.
      if (n == a || n == b) return true;
    }
  }
  return false;
}

std::vector<InstalledExternalTool> detectInstalledTools(
    const std::vector<CustomAppEntry>& customApps) {
  std::vector<InstalledExternalTool> tools;
  // Path keys of the tools listed so far; custom entries are checked against it.
  std::set<std::string> taken;
  // An index rather than a pointer, because the vector may move its elements as it grows.
  std::optional<std::size_t> defaultTerminal;

  for (const auto& row : builtInExternalTools()) {
    std::optional<InstalledExternalTool> found;
    for (const auto& candidate : row.desktopIDs) {
      const std::string id = candidate + ".desktop";
      if (auto entry = findApplication(id)) {
        found = InstalledExternalTool{row.id, row.displayName, id, entry->path.string(),
                                      row.kind, false};
        break;
      }
    }
    if (!found && !row.fallbackExecutable.empty()) {
      if (auto program = findExecutable(row.fallbackExecutable)) {
        // With no desktop file to name, the bare executable name stands in for the desktop ID.
        found = InstalledExternalTool{row.id, row.displayName, row.fallbackExecutable,
                                      program->string(), row.kind, false};
        // The tool is appended later in this same pass, so the current size is the index it will
        // get.
        defaultTerminal = tools.size();
      }
    }
    if (!found) continue;
    // The result of the insert is ignored: two table rows with the same path both stay, and only
    // custom entries are dropped for a taken path.
    taken.insert(pathKey(found->appPath));
    tools.push_back(std::move(*found));
  }
  // This has to wait until the whole table is done, because the terminals to compare with come
  // from later rows.
  if (defaultTerminal) {
    const std::string program = programName(tools[*defaultTerminal]);
    // With an unknown program name the default terminal is kept, as nothing shows it to be a
    // duplicate. If it resolves to kitty and the kitty row was found too, only the kitty row
    // remains.
    const bool listed = !program.empty() && std::any_of(tools.begin(), tools.end(), [&](const auto& tool) {
      return &tool != &tools[*defaultTerminal] && tool.kind == ExternalToolKind::terminal &&
             programName(tool) == program;
    });
    if (listed) {
      // The key goes first, while the index still points at this tool. Freeing it lets a custom
      // entry with the same path be listed.
      taken.erase(pathKey(tools[*defaultTerminal].appPath));
      tools.erase(tools.begin() + static_cast<std::ptrdiff_t>(*defaultTerminal));
    }
  }

  for (const auto& entry : customApps) {
    if (!exists(entry.appPath)) continue;
    // The insert both tests and claims the path, so of two custom entries with one path the first
    // wins.
    if (!taken.insert(pathKey(entry.appPath)).second) continue;
    tools.push_back(InstalledExternalTool{
        .id = entry.id,
        .displayName = entry.displayName,
        .bundleID = customDesktopID(entry.appPath).value_or(entry.id),
        .appPath = entry.appPath,
        .kind = entry.isTerminal ? ExternalToolKind::terminal : ExternalToolKind::editor,
        .isCustom = true,
    });
  }
  return tools;
}

bool toolOpensFolders(const InstalledExternalTool& tool) {
  if (!tool.appPath.ends_with(".desktop")) return true;
  auto entry = loadDesktopEntry(tool.appPath);
  // A desktop file that cannot be loaded gives no evidence of folder support, so the answer is no,
  // unlike for a bare program.
  if (!entry) return false;
  const auto types = entry->mimeTypes();
  return std::find(types.begin(), types.end(), "inode/directory") != types.end();
}

}  // namespace quorvane
