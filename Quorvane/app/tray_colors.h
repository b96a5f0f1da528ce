#pragma once

#include <QColor>
#include <optional>

namespace quorvane {

// The foreground colour an X11 system tray asks its icons to use (_NET_SYSTEM_TRAY_COLORS of
// the tray manager); none without an X11 tray that sets it.
std::optional<QColor> systemTrayForeground();

}  // namespace quorvane
