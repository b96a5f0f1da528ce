#pragma once

#include <QImage>

#include <filesystem>
#include <string_view>
#include <vector>

#include "shared/external_tool.h"
#include "shared/preferences.h"

namespace quorvane {

// Icons are 36 x 36 pixels shown at 18 x 18 points.
inline constexpr int kToolIconPixels = 36;

// Detects the installed terminals and editors plus the usable custom entries, writes each
// one's icon and then external_tools.json (atomically, pretty-printed, keys sorted), and
// returns the list. Failures to write are logged and otherwise ignored. Keeps no state and
// touches no QPixmap or QIcon, so it may run on any thread.
std::vector<InstalledExternalTool> refreshInstalledTools(
    const std::filesystem::path& toolsFile, const std::filesystem::path& iconsDir,
    const std::vector<CustomAppEntry>& customApps);

// The application's icon from the icon theme, drawn centred into a transparent 36 x 36 ARGB
// image with a device pixel ratio of 2. `appPath` is a .desktop file (its Icon key) or an
// executable (an icon named like it). A null image when there is none. The theme file is
// read with QImageReader and drawn on a QImage, which any thread may do.
QImage renderToolIcon(const std::filesystem::path& appPath);

// Writes renderToolIcon(appPath) as iconsDir/<id>.png; nothing for an id that cannot be a
// file name or an application without an icon.
void writeToolIcon(const std::filesystem::path& appPath, std::string_view id,
                   const std::filesystem::path& iconsDir);

}  // namespace quorvane
