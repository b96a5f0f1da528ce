#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

namespace quorvane {

// The system tints the application's notices and marks use.
enum class SystemColor { green, orange, purple, gray, red, blue, yellow, teal, indigo, pink, cyan };
QColor systemColor(SystemColor color);

// The icon for a symbol name of the application's vocabulary ("doc.badge.plus", "sparkles",
// ...): the matching freedesktop theme icon, else a bundled drawing of the same meaning.
QIcon symbolIcon(std::string_view symbol);
// The symbol drawn in one colour, `size` logical pixels square.
QPixmap tintedSymbol(std::string_view symbol, const QColor& tint, int size, qreal devicePixelRatio);

}  // namespace quorvane
