/*
 * Opens a file or folder in an installed terminal or editor chosen by its ID. The tool is looked
 * up in the cached list first and in a refreshed one if that fails; then its desktop entry or
 * plain program path becomes a program, an argument list and a working folder, which are started
 * detached. A terminal is given its start folder as the working folder and, for programs in the
 * option table, also as an argument. Failures are logged with their reason, while the caller gets
 * a LaunchError that carries only the tool's ID or name.
 */
#include "Quorvane/app/terminal_launcher.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "Quorvane/app/installed_tools.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_exec.h"
#include "platform/process/process.h"
#include "shared/app_logger.h"
#include "shared/external_tool_cache.h"
#include "shared/localization.h"
#include "shared/preferences_store.h"
#include "shared/support_folders.h"

namespace quorvane::TerminalLauncher {

namespace fs = std::filesystem;

namespace {

// `argv` keeps the command name as the entry or tool wrote it, while `program` is the path
// findExecutable resolved it to. The helpers below start at argv.begin() + 1, so argv must never
// be empty.
struct LaunchCommand {
  fs::path program;
  std::vector<std::string> argv;
  fs::path workingDirectory;
};

// How each terminal is told where to start. Terminals not listed (xterm among them) start
// their shell in their own working folder, which is always set as well.
struct DirectoryOption {
  std::string_view program;
  std::string_view option;
  // "--option=DIR" rather than "--option DIR".
  bool joined;
};
constexpr DirectoryOption kDirectoryOptions[] = {
    {"gnome-terminal", "--working-directory", true},
    {"kgx", "--working-directory", true},
    {"konsole", "--workdir", false},
    {"xfce4-terminal", "--working-directory", true},
    {"kitty", "--directory", false},
    {"alacritty", "--working-directory", false},
    {"ghostty", "--working-directory", true},
    {"wezterm", "--cwd", false},
};

// Tries the name as given, then the name at the end of its links: an x-terminal-emulator that
// leads to /usr/bin/kitty misses first and then matches "kitty". If resolving fails, the given
// path is simply tried again. The result points into the static table, or is null for an unlisted
// program.
const DirectoryOption* directoryOptionFor(const fs::path& program) {
  std::error_code ec;
  // Debian's alternatives links (x-terminal-emulator) name the real program at their end.
  const fs::path resolved = fs::weakly_canonical(program, ec);
  for (const fs::path& candidate : {program, ec ? program : resolved}) {
    const std::string name = candidate.filename().string();
    for (const auto& option : kDirectoryOptions) {
      if (option.program == name) return &option;
    }
  }
  return nullptr;
}

// Matches "--cwd" and "--cwd=/tmp" but not a longer option such as "--cwdx". The size test has to
// come before the index.
bool hasOption(const std::vector<std::string>& argv, std::string_view option) {
  return std::any_of(argv.begin() + 1, argv.end(), [&](const std::string& arg) {
    return arg == option || (arg.starts_with(option) && arg.size() > option.size() &&
                             arg[option.size()] == '=');
  });
}

void addDirectoryOption(std::vector<std::string>& argv, const fs::path& program,
                        const fs::path& folder) {
  const DirectoryOption* option = directoryOptionFor(program);
  // An Exec line that names a folder already ("wezterm start --cwd .") gets it from the
  // working folder.
  if (!option || hasOption(argv, option->option)) return;
  std::vector<std::string> added;
  // `--cwd` belongs to wezterm's "start" subcommand, so that word must precede it: {"wezterm"}
  // with /home/u becomes "wezterm start --cwd /home/u".
  if (option->program == "wezterm" && std::find(argv.begin() + 1, argv.end(), "start") == argv.end()) {
    added.push_back("start");
  }
  if (option->joined) {
    added.push_back(std::string(option->option) + "=" + folder.string());
  } else {
    added.push_back(std::string(option->option));
    added.push_back(folder.string());
  }
  // Options go before a "--" that ends them.
  const auto end = std::find(argv.begin() + 1, argv.end(), "--");
  argv.insert(end, added.begin(), added.end());
}

// Whether an Exec line takes files (%f %F %u %U outside quotes).
bool takesFiles(std::string_view exec) {
  auto tokens = splitExec(exec);
  if (!tokens) return false;
  for (const auto& token : *tokens) {
    for (const auto& piece : token) {
      if (piece.quoted) continue;
      // The bound guarantees a character after each "%", and the extra step over the code keeps
      // "%%f" from counting: it is a literal percent sign followed by an f.
      for (std::size_t i = 0; i + 1 < piece.text.size(); ++i) {
        if (piece.text[i] != '%') continue;
        const char code = piece.text[++i];
        if (code == 'f' || code == 'F' || code == 'u' || code == 'U') return true;
      }
    }
  }
  return false;
}

std::expected<LaunchCommand, std::string> commandFor(const InstalledExternalTool& tool,
                                                     const fs::path& folder,
                                                     const fs::path& item) {
  const bool terminal = tool.kind == ExternalToolKind::terminal;
  LaunchCommand command;
  command.workingDirectory = folder;
  if (tool.appPath.ends_with(".desktop")) {
    auto entry = loadDesktopEntry(tool.appPath);
    if (!entry) return std::unexpected(std::string(describe(entry.error())));
    // Nothing here supplies a terminal for such an entry to run in.
    if (entry->terminal()) return std::unexpected("the entry runs inside a terminal");
    const auto exec = entry->exec();
    if (!exec) return std::unexpected("the entry has no Exec line");
    // A terminal gets no file arguments; its folder arrives through the working folder and the
    // directory option.
    auto argvs = expandExec(*entry, terminal ? std::vector<fs::path>{} : std::vector{item});
    if (!argvs) return std::unexpected(std::string(describe(argvs.error())));
    // Only the first command line is used, so it must exist and hold at least the program name
    // before front() is read below.
    if (argvs->empty() || argvs->front().empty()) return std::unexpected("empty command");
    command.argv = std::move(argvs->front());
    if (!terminal) {
      // An editor whose entry names no file code still opens what it is given.
      if (!takesFiles(*exec)) command.argv.push_back(item.string());
      // An entry's own Path replaces the folder for editors only; a terminal has to start in the
      // requested folder.
      if (auto path = entry->workingDirectory(); path && !path->empty()) {
        command.workingDirectory = *path;
      }
    }
  } else {
    command.argv = {tool.appPath};
    if (!terminal) command.argv.push_back(item.string());
  }
  auto program = findExecutable(command.argv.front());
  if (!program) return std::unexpected("the program is not installed");
  command.program = *program;
  // Comes after findExecutable because the option is chosen by the resolved program's file name.
  if (terminal) addDirectoryOption(command.argv, command.program, folder);
  return command;
}

// Returns a copy, so the tool found does not depend on the list living on.
std::optional<InstalledExternalTool> findTool(const std::vector<InstalledExternalTool>& tools,
                                              std::string_view id) {
  const auto it = std::find_if(tools.begin(), tools.end(),
                               [&](const InstalledExternalTool& t) { return t.id == id; });
  if (it == tools.end()) return std::nullopt;
  return *it;
}

// Applies to desktop entries and plain programs alike. A relative path is refused, since its
// meaning would change with the process's current folder, and a file system error counts as not
// installed.
bool isInstalledFile(const std::string& path) {
  std::error_code ec;
  return fs::path(path).is_absolute() && fs::is_regular_file(path, ec);
}

}  // namespace

std::string LaunchError::localizedDescription() const {
  switch (kind_) {
    case Kind::toolNotFound:
      return localized("未找到应用：", "Application not found: ") + toolID_;
    case Kind::launchFailed:
      return localized("无法启动应用：", "Could not start the application: ") + displayName_;
  }
  return {};
}

std::expected<void, LaunchError> open(std::string_view toolID, const fs::path& url) {
  const std::string id(toolID);
  auto tool = findTool(ExternalToolCache::shared().tools(), id);
  if (!tool || !isInstalledFile(tool->appPath)) {
    // Refreshing is kept for when the cache fails: the ID is unknown or the file behind it has
    // gone. The same test then runs again on the new result.
    const auto preferences = PreferencesStore::shared().load();
    tool = findTool(refreshInstalledTools(supportFileURL("external_tools.json"),
                                          supportFileURL("icons"), preferences.customApps),
                    id);
  }
  if (!tool || !isInstalledFile(tool->appPath)) {
    appLogger().error("No installed tool {}", Public(id));
    return std::unexpected(LaunchError::toolNotFound(id));
  }

  std::error_code ec;
  // For /home/u/a.txt the folder is /home/u, so a terminal starts there while an editor is handed
  // the file itself. For a directory both are that directory. A path that cannot be examined is
  // treated as a file.
  const fs::path folder = fs::is_directory(url, ec) ? url : url.parent_path();
  const fs::path& item = tool->kind == ExternalToolKind::terminal ? folder : url;
  auto command = commandFor(*tool, folder, item);
  if (!command) {
    appLogger().error("Cannot start tool {}: {}", Public(id), Public(command.error()));
    return std::unexpected(LaunchError::launchFailed(id, tool->displayName));
  }
  auto started = spawnDetached(command->program, command->argv,
                               {.workingDirectory = command->workingDirectory});
  if (!started) {
    appLogger().error("Cannot start tool {}: {}", Public(id), Public(started.error().message()));
    return std::unexpected(LaunchError::launchFailed(id, tool->displayName));
  }
  // Success means the process was started; how the tool fares afterwards is not looked at.
  return {};
}

}  // namespace quorvane::TerminalLauncher
