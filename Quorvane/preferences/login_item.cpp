/*
 * Switches starting at login on and off by writing or deleting a desktop autostart entry, and
 * reads that entry back to tell whether it is in force. The file is the only state kept here. The
 * --login-item argument links the two sides: loginItemExec ends the command with it, and
 * isLoginItemEnabled looks for it.
 */
#include "Quorvane/preferences/login_item.h"

#include <system_error>

#include "Quorvane/ui/command_path.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/atomic_write.h"
#include "shared/localization.h"

namespace quorvane {

namespace fs = std::filesystem;

fs::path autostartEntryPath() {
  fs::path config;
  if (auto value = environmentValue("XDG_CONFIG_HOME"); value && fs::path(*value).is_absolute()) {
    config = *value;
  } else {
    config = homeFolder() / ".config";
  }
  return config / "autostart" / "quorvane.desktop";
}

std::string loginItemExec(const fs::path& running, const std::optional<fs::path>& onPath) {
  std::error_code error;
  // equivalent compares the files, so a symbolic link on PATH to the running binary counts as the
  // same program. With an error_code it returns false instead of throwing, and the absolute path
  // is used.
  if (onPath && fs::equivalent(*onPath, running, error)) return "quorvane --login-item";
  // Quoted when it holds anything but plain path characters; inside quotes \ " ` $ are
  // escaped, then the value's own escapes double every backslash, and % stands for itself.
  const std::string path = running.string();
  const bool plain = path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
                     std::string::npos;
  std::string exec;
  if (plain) {
    exec = path;
  } else {
    exec = "\"";
    for (char c : path) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
      exec += c;
    }
    exec += '"';
  }
  std::string escaped;
  // Works on the quoted text, so the quoting backslashes are doubled too: a$b was quoted as a\$b
  // and becomes a\\$b, and 5% becomes 5%%.
  for (char c : exec) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '%') escaped += "%%";
    else escaped += c;
  }
  return escaped + " --login-item";
}

std::string autostartEntryText() {
  // The command that starts us, which the one PATH finds when installed.
  const std::string exec = loginItemExec(quorvaneCommandPath(), findExecutable("quorvane"));
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvane\n"
         "Exec=" + exec + "\n"
         "Icon=quorvane\n"
         "NoDisplay=true\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool isLoginItemEnabled(const fs::path& entry) {
  auto parsed = loadDesktopEntry(entry);
  if (!parsed) return false;
  if (parsed->hidden()) return false;
  // A missing key counts as switched on; only an explicit "false" turns the entry off.
  if (auto enabled = parsed->string("X-GNOME-Autostart-enabled"); enabled && *enabled == "false") return false;
  const auto exec = parsed->exec();
  return exec && exec->find("--login-item") != std::string::npos;
}

std::expected<void, std::string> setLoginItemEnabled(const fs::path& entry, bool enabled) {
  std::error_code error;
  if (!enabled) {
    // Removing a file that does not exist is no error, so switching off twice succeeds.
    fs::remove(entry, error);
    if (error) {
      return std::unexpected(localized("无法移除登录启动项：", "Could not remove the login item: ") +
                             error.message());
    }
    return {};
  }
  // A folder that is already there is no error either.
  fs::create_directories(entry.parent_path(), error);
  if (error) {
    return std::unexpected(localized("无法创建自动启动目录：", "Could not create the autostart folder: ") +
                           error.message());
  }
  if (auto written = atomicWriteFile(entry, autostartEntryText()); !written) {
    return std::unexpected(localized("无法写入登录启动项：", "Could not write the login item: ") +
                           written.error().message());
  }
  return {};
}

}  // namespace quorvane
