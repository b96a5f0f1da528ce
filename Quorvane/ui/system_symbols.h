#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

namespace quorvane {

// The system tints the application's notices and marks use.
enum class SystemColor { green, orange, purple, gray, red, blue, yellow, teal, indigo, pink, cyan };
QColor systemColor(SystemColor color);
// `color` with its opacity replaced (0 to 1).
inline QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// The icon for a symbol name of the application's vocabulary ("doc.badge.plus", "sparkles",
// ...): the matching freedesktop theme icon, else a bundled drawing of the same meaning.
QIcon symbolIcon(std::string_view symbol);
// A freedesktop icon by theme name, as the symbols are drawn: its symbolic variant in the text
// colour, else the full-colour icon; null when the theme has neither.
QIcon themeIcon(const char* themeName);
// Whether `symbol` is a name of the vocabulary, with a drawing of its own for a desktop whose
// theme lacks the icon (an unknown name is drawn as a plain dot).
bool hasSymbolDrawing(std::string_view symbol);
// The symbol drawn in one colour, `size` logical pixels square.
QPixmap tintedSymbol(std::string_view symbol, const QColor& tint, int size, qreal devicePixelRatio);

// The application's own icon, the bundled drawing (also the windows' icon).
QIcon applicationIcon();
// The application's single-colour icon drawn in `colour`, for a panel of a known colour.
QIcon symbolicApplicationIcon(const QColor& colour);

// Makes the desktop's icon theme the one theme names resolve in: Qt without a platform theme
// knows none, though Adwaita is installed. A theme the platform already chose is kept. Call
// before the first icon is drawn.
void useDesktopIconTheme();

}  // namespace quorvane
