#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvane {

// The folders the extension serves: "/", the home folder and every volume mounted under
// /media/<user> or /run/media/<user> (hidden ones skipped), sorted and without repeats.
// `mountTable` is text in the form of /proc/self/mounts.
std::vector<std::filesystem::path> watchedFolders(const std::filesystem::path& home,
                                                  std::string_view user,
                                                  std::string_view mountTable);

// The same for this process: home as Files reports it ($HOME, else the password database),
// the account name, and /proc/self/mounts (none when it cannot be read).
std::vector<std::filesystem::path> currentWatchedFolders();

// Whether `path` is one of `folders` or lies inside one of them (compared by path
// components, so /home/ann does not contain /home/anna).
bool isWatched(std::string_view path, const std::vector<std::filesystem::path>& folders);

// The mount points of a mount table, with the table's octal escapes (\040 for a space) undone.
std::vector<std::filesystem::path> mountPoints(std::string_view mountTable);

}  // namespace quorvane
