#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane {

// $XDG_DATA_HOME/<name> when XDG_DATA_HOME is set and absolute, else
// <home from the password database>/.local/share/<name>.
std::filesystem::path supportFolder(std::string_view name);
// supportFolder("Quorvane"): written by the application, read by the extension.
std::filesystem::path sharedSupportFolder();
// supportFolder("QuorvanePrivate"): the application's own, 0700.
std::filesystem::path privateSupportFolder();
// sharedSupportFolder() / name.
std::filesystem::path supportFileURL(std::string_view name);

// Creates the shared folder with "icons" and "Templates" and the private folder (0700).
void ensureSupportFolders();

}  // namespace quorvane
