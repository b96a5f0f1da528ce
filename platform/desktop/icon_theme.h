#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Where icon themes live, in lookup order: ~/.icons, $XDG_DATA_HOME/icons, each
// $XDG_DATA_DIRS/icons, then /usr/share/pixmaps for unthemed icons.
std::vector<std::filesystem::path> iconBaseDirs();

// The desktop's icon theme: GNOME's "icon-theme" setting when its schema is installed,
// else "hicolor".
std::string currentIconThemeName();

// Whether an icon theme of that name is installed (its index.theme in a base folder).
bool iconThemeInstalled(std::string_view name);

// The theme to draw icons from: the desktop's setting when that theme is installed, then
// Adwaita, then hicolor.
std::string resolvedIconThemeName();

// The file of a named icon for `size` pixels at `scale`: an exact size match in the theme or
// the themes it inherits, else the closest size there, then hicolor, then an unthemed file
// in a base folder. An absolute `iconName` is used as it stands when the file exists. Plain
// file look-ups only, so any thread may call it. An empty `theme` means the current one.
std::optional<std::filesystem::path> findIconFile(std::string_view iconName, int size,
                                                  int scale = 1, std::string_view theme = {});

}  // namespace quorvane
