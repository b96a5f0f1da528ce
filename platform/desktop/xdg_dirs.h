#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A set, non-empty environment variable.
std::optional<std::string> environmentValue(const char* name);

// The home folder the password database gives for this user id; nothing when there is no
// entry or its home is not absolute. Looked up once per process: the lookup opens files or
// asks a directory service, and callers sit on hot paths.
const std::optional<std::filesystem::path>& passwordDatabaseHome();

// $HOME when absolute, else the password database's home folder.
std::filesystem::path homeFolder();

// The XDG data folders, most important first: $XDG_DATA_HOME (default ~/.local/share), then
// each $XDG_DATA_DIRS entry (default /usr/local/share:/usr/share). Relative entries are
// ignored, as the base-directory rules require; repeats are dropped.
std::vector<std::filesystem::path> xdgDataDirs();

// A folder of xdg-user-dirs ("XDG_PICTURES_DIR", "XDG_DOCUMENTS_DIR"): the variable when set,
// else its line in $XDG_CONFIG_HOME/user-dirs.dirs; the home folder when neither names an
// existing folder (or the entry is the home folder itself, which means "none").
std::filesystem::path userDirOrHome(std::string_view key);

}  // namespace quorvane
