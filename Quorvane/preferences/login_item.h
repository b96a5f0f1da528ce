#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The login item is the desktop's autostart entry: $XDG_CONFIG_HOME/autostart/quorvane.desktop
// (XDG_CONFIG_HOME when absolute, else ~/.config), starting `quorvane --login-item`.
std::filesystem::path autostartEntryPath();

// The Exec value that starts `running` at login: "quorvane --login-item" when `onPath` (what
// $PATH finds as "quorvane") is that same program, else its absolute path, quoted as desktop
// entries quote (a build tree's binary, or another quorvane first on $PATH).
std::string loginItemExec(const std::filesystem::path& running, const std::optional<std::filesystem::path>& onPath);

// The entry's text, for the running program.
std::string autostartEntryText();

// Whether the entry exists and starts us at login: ours, not hidden, not switched off.
bool isLoginItemEnabled(const std::filesystem::path& entry);

// Writes the entry atomically (enabled) or removes it (disabled). The error's text is for the
// user.
std::expected<void, std::string> setLoginItemEnabled(const std::filesystem::path& entry, bool enabled);

}  // namespace quorvane
