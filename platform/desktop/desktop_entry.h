#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/key_file.h"

namespace quorvane {

enum class DesktopEntryError { unreadable, tooLarge, noDesktopEntryGroup };

std::string_view describe(DesktopEntryError error);

// The [Desktop Entry] group of a .desktop file. Other groups (actions) are not kept.
struct DesktopEntry {
  // The desktop-file ID ("org.gnome.Terminal.desktop"); empty for a file outside the
  // applications folders.
  std::string id;
  std::filesystem::path path;
  KeyFile::Group keys;

  // The value with string escapes applied.
  std::optional<std::string> string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  // A list value: ";"-separated, "\;" standing for a ";" inside an element; empty elements
  // dropped.
  std::vector<std::string> list(std::string_view key) const;

  std::string type() const { return string("Type").value_or(""); }
  // Name in the language of LC_ALL / LC_MESSAGES / LANG, else the plain Name.
  std::string name() const;
  std::optional<std::string> exec() const { return string("Exec"); }
  std::optional<std::string> tryExec() const { return string("TryExec"); }
  std::string icon() const { return string("Icon").value_or(""); }
  // Working folder for the program ("Path" key).
  std::optional<std::string> workingDirectory() const { return string("Path"); }
  bool terminal() const { return boolean("Terminal"); }
  bool hidden() const { return boolean("Hidden"); }
  // Kept out of menus, still launchable.
  bool noDisplay() const { return boolean("NoDisplay"); }
  bool dbusActivatable() const { return boolean("DBusActivatable"); }
  // The content types the application opens ("inode/directory" for folders).
  std::vector<std::string> mimeTypes() const { return list("MimeType"); }
};

std::expected<DesktopEntry, DesktopEntryError> parseDesktopEntry(std::string_view text,
                                                                 std::filesystem::path path = {});
// Loads a file; `id` is derived when the file lies in one of applicationDirs().
std::expected<DesktopEntry, DesktopEntryError> loadDesktopEntry(const std::filesystem::path& path);

// $XDG_DATA_HOME/applications (default ~/.local/share), then each $XDG_DATA_DIRS/applications
// (default /usr/local/share:/usr/share); relative entries are ignored, as the base-directory
// rules require.
std::vector<std::filesystem::path> applicationDirs();

// The desktop-file ID of a file inside an applications folder ("kde/konsole.desktop" in
// .../applications gives "kde-konsole.desktop"); nothing for a file elsewhere.
std::optional<std::string> desktopFileID(const std::filesystem::path& path);

// Whether `id` can name a desktop file: ends in ".desktop", no "/" or NUL.
bool isValidDesktopFileID(std::string_view id);

// The application with this desktop-file ID, looked up in applicationDirs() order; the first
// file found decides. Absent when that file is Hidden, is no Application, has neither Exec
// nor D-Bus activation, or names a TryExec program that is not installed.
std::optional<DesktopEntry> findApplication(std::string_view desktopID);

// Whether an entry is an application the desktop would offer (the rules above).
bool isUsableApplication(const DesktopEntry& entry);

// An absolute path that is an executable file, or a bare name searched in $PATH
// (default /usr/local/bin:/usr/bin:/bin; empty and relative $PATH entries are skipped).
std::optional<std::filesystem::path> findExecutable(std::string_view program);

}  // namespace quorvane
