/*
 * Turns symbol names into icons and pixmaps, drawing on the desktop's icon theme first and on
 * bundled SVG drawings last. A table pairs a known name with a theme icon and a drawing; unknown
 * names end as a plain dot. Symbolic theme files come before full-colour icons, because their
 * single shape can be recoloured: in the palette's text colour for icons, in the caller's tint for
 * pixmaps. The search for those files is cached per theme behind a mutex. The theme should be
 * settled through useDesktopIconTheme() before icons are made, since recoloured icons keep the
 * pixels they were given.
 */
#include "Quorvane/ui/system_symbols.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/desktop/icon_theme.h"

namespace quorvane {
namespace {

// A new drawing needs an enumerator here, a case in fallbackSVG and a table row that uses it. The
// order carries no meaning, as the table and the switch both go by name.
enum class Fallback {
  rectangle, circle, arrow, pen, highlighter, mosaic, badge, letter, undo, redo, pin, save,
  check, warning, document, clipboard, sparkle, eye, list, folder, inspect, record, window, split,
  grid, box, lock, cross, info, bolt, gear, terminal, command,
  dot  // the placeholder of a name the table does not know
};

struct SymbolRow {
  std::string_view symbol;
  // The plain icon name; symbolicThemeFile adds "-symbolic" to it for the first look-up, and the
  // bare name serves the full-colour one.
  const char* themeName;
  Fallback fallback;
};

// Symbols may share a theme icon or a drawing: eye.fill and eye.slash.fill have theme icons of
// their own but look alike when both fall back. The size must equal the number of rows, since a
// larger one would add rows with a null theme name and a smaller one would not compile.
constexpr std::array<SymbolRow, 50> kSymbols{{
    {"doc.badge.plus", "document-new", Fallback::document},
    {"doc.badge.gearshape", "document-new", Fallback::document},
    {"doc.text", "text-x-generic", Fallback::document},
    {"clipboard.fill", "edit-paste", Fallback::clipboard},
    {"doc.on.clipboard.fill", "edit-copy", Fallback::clipboard},
    {"exclamationmark.triangle.fill", "dialog-warning", Fallback::warning},
    {"exclamationmark.triangle", "dialog-warning", Fallback::warning},
    {"exclamationmark.circle", "dialog-error", Fallback::info},
    {"xmark.circle.fill", "window-close", Fallback::cross},
    {"wifi.exclamationmark", "network-error", Fallback::warning},
    {"checkmark.circle.fill", "emblem-ok", Fallback::check},
    {"list.bullet.indent", "format-indent-more", Fallback::list},
    {"list.bullet.rectangle", "view-list", Fallback::list},
    {"sparkles", "starred", Fallback::sparkle},
    {"shield.lefthalf.filled", "security-high", Fallback::lock},
    {"lock.shield", "system-lock-screen", Fallback::lock},
    {"text.viewfinder", "edit-find", Fallback::list},
    {"eye.fill", "view-reveal", Fallback::eye},
    {"eye.slash.fill", "view-conceal", Fallback::eye},
    {"rectangle.dashed.badge.record", "media-record", Fallback::record},
    {"shippingbox.fill", "package-x-generic", Fallback::box},
    {"macwindow", "window-new", Fallback::window},
    {"rectangle.split.2x1", "view-dual", Fallback::split},
    {"rectangle.split.2x2", "view-grid", Fallback::grid},
    {"arrow.uturn.backward", "edit-undo", Fallback::undo},
    {"arrow.uturn.backward.circle.fill", "edit-undo", Fallback::undo},
    {"pin.fill", "view-pin", Fallback::pin},
    {"doc.text.magnifyingglass", "edit-find", Fallback::inspect},
    {"square.stack.3d.up", "edit-copy", Fallback::clipboard},
    {"folder.fill", "folder", Fallback::folder},
    {"doc.fill", "text-x-generic", Fallback::document},
    // the preferences window
    {"gearshape", "preferences-system", Fallback::gear},
    {"command", "input-keyboard", Fallback::command},
    {"terminal", "utilities-terminal", Fallback::terminal},
    {"app.fill", "application-x-executable", Fallback::window},
    {"bolt.horizontal.circle", "network-transmit-receive", Fallback::bolt},
    // the capture toolbar
    {"rectangle", "draw-rectangle", Fallback::rectangle},
    {"circle", "draw-ellipse", Fallback::circle},
    {"arrow.up.right", "draw-arrow", Fallback::arrow},
    {"scribble.variable", "draw-freehand", Fallback::pen},
    {"highlighter", "draw-highlight", Fallback::highlighter},
    {"checkerboard.rectangle", "draw-mosaic", Fallback::mosaic},
    {"1.circle", "draw-number", Fallback::badge},
    {"textformat", "insert-text", Fallback::letter},
    {"t.square", "insert-text", Fallback::letter},
    {"translate", "accessories-dictionary", Fallback::letter},
    {"character.book.closed", "accessories-dictionary", Fallback::letter},
    {"arrow.uturn.forward", "edit-redo", Fallback::redo},
    {"square.and.arrow.down", "document-save", Fallback::save},
    {"camera.viewfinder", "camera-photo", Fallback::record},
}};

// Simple single-colour drawings; the tint replaces their colour.
const char* fallbackSVG(Fallback f) {
  // The drawings use a 24 by 24 view box and black shapes; white marks details that tintedSymbol
  // turns into holes. There is no default label, so a compiler can warn of an enumerator without a
  // case.
  switch (f) {
    case Fallback::undo:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M9 5L4 10l5 5" stroke="#000" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/><path d="M4.5 10H14a5.5 5.5 0 0 1 0 11h-3" stroke="#000" stroke-width="2.4" fill="none" stroke-linecap="round"/></svg>)";
    case Fallback::redo:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M15 5l5 5-5 5" stroke="#000" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/><path d="M19.5 10H10a5.5 5.5 0 0 0 0 11h3" stroke="#000" stroke-width="2.4" fill="none" stroke-linecap="round"/></svg>)";
    case Fallback::pin:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M8 2h8l-1.5 7L18 13H6l3.5-4z" fill="#000"/><path d="M12 13v9" stroke="#000" stroke-width="2.2" stroke-linecap="round"/></svg>)";
    case Fallback::save:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 3v11M7 9.5l5 5 5-5" stroke="#000" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/><path d="M4 15v5h16v-5" stroke="#000" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
    case Fallback::rectangle:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="3.5" y="5.5" width="17" height="13" rx="2" stroke="#000" stroke-width="2.2" fill="none"/></svg>)";
    case Fallback::circle:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="8.5" stroke="#000" stroke-width="2.2" fill="none"/></svg>)";
    case Fallback::arrow:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M5 19L18 6M9 5.5h9.5V15" stroke="#000" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
    case Fallback::pen:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M3 17c3-6 5-9 7-9s0 7 2 7 3-6 5-6 2 3 4 3" stroke="#000" stroke-width="2.2" fill="none" stroke-linecap="round"/></svg>)";
    case Fallback::highlighter:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M14 3l7 7-8 8H9v-4z" fill="#000"/><path d="M3 21h9" stroke="#000" stroke-width="2.4" stroke-linecap="round"/></svg>)";
    case Fallback::mosaic:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M3 3h6v6H3zM15 3h6v6h-6zM9 9h6v6H9zM3 15h6v6H3zM15 15h6v6h-6z" fill="#000"/></svg>)";
    // The white numeral lies on a black disc: tinted, the disc takes the colour and the numeral
    // lets the background through.
    case Fallback::badge:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="#000"/><path d="M10 8.5l3-2V18" stroke="#fff" stroke-width="2.2" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
    case Fallback::letter:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M5 5h14M12 5v15" stroke="#000" stroke-width="2.8" stroke-linecap="round"/></svg>)";
    case Fallback::check:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="#000"/><path d="M7 12.5l3.2 3.2L17 9" stroke="#fff" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
    case Fallback::warning:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2.5L22.5 21h-21z" fill="#000" stroke="#000" stroke-linejoin="round"/><rect x="11" y="8.5" width="2" height="7" fill="#fff"/><rect x="11" y="17" width="2" height="2" fill="#fff"/></svg>)";
    case Fallback::document:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M5 2h9l5 5v15H5z" fill="#000"/><path d="M12 10v7M8.5 13.5h7" stroke="#fff" stroke-width="2" stroke-linecap="round"/></svg>)";
    case Fallback::clipboard:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="4" y="4" width="16" height="18" rx="2.5" fill="#000"/><rect x="8" y="2" width="8" height="4" rx="1.5" fill="#000" stroke="#fff" stroke-width="1.2"/></svg>)";
    case Fallback::sparkle:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M10 2l2.2 6.8L19 11l-6.8 2.2L10 20l-2.2-6.8L1 11l6.8-2.2zM19 14l1 3 3 1-3 1-1 3-1-3-3-1 3-1z" fill="#000"/></svg>)";
    case Fallback::eye:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M1 12c3-5 7-7.5 11-7.5S20 7 23 12c-3 5-7 7.5-11 7.5S4 17 1 12z" fill="#000"/><circle cx="12" cy="12" r="3.5" fill="#fff"/></svg>)";
    case Fallback::list:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M3 5h18M7 10h14M7 15h14M3 20h18" stroke="#000" stroke-width="2.4" stroke-linecap="round"/></svg>)";
    case Fallback::folder:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M2 5.5A1.5 1.5 0 0 1 3.5 4H9l2 2.5h9.5A1.5 1.5 0 0 1 22 8v10.5a1.5 1.5 0 0 1-1.5 1.5h-17A1.5 1.5 0 0 1 2 18.5z" fill="#000"/></svg>)";
    case Fallback::inspect:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M4 2h9l5 5v4.6A6 6 0 0 0 10.2 21H4z" fill="#000"/><circle cx="15.5" cy="16" r="3.6" stroke="#000" stroke-width="2" fill="none"/><path d="M18.2 18.7l3.3 3.3" stroke="#000" stroke-width="2.2" stroke-linecap="round"/></svg>)";
    case Fallback::record:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="2.5" y="4.5" width="19" height="15" rx="2" stroke="#000" stroke-width="1.8" stroke-dasharray="3 2" fill="none"/><circle cx="12" cy="12" r="4" fill="#000"/></svg>)";
    case Fallback::window:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="2.5" y="4" width="19" height="16" rx="2.5" stroke="#000" stroke-width="2" fill="none"/><path d="M2.5 8.5h19" stroke="#000" stroke-width="2"/></svg>)";
    case Fallback::split:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="2.5" y="4" width="19" height="16" rx="2" stroke="#000" stroke-width="2" fill="none"/><path d="M12 4v16" stroke="#000" stroke-width="2"/></svg>)";
    case Fallback::grid:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="2.5" y="4" width="19" height="16" rx="2" stroke="#000" stroke-width="2" fill="none"/><path d="M12 4v16M2.5 12h19" stroke="#000" stroke-width="2"/></svg>)";
    case Fallback::box:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2l9 4.5v11L12 22l-9-4.5v-11z" fill="#000"/><path d="M3.5 7L12 11.3 20.5 7M12 11.3V21" stroke="#fff" stroke-width="1.5" fill="none"/></svg>)";
    case Fallback::lock:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2l8.5 3.5v6c0 5-3.6 9-8.5 10.5C7.1 20.5 3.5 16.5 3.5 11.5v-6z" fill="#000"/><rect x="8.5" y="10.5" width="7" height="5.5" rx="1" fill="#fff"/><path d="M10 10.5V9a2 2 0 0 1 4 0v1.5" stroke="#fff" stroke-width="1.4" fill="none"/></svg>)";
    case Fallback::cross:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="#000"/><path d="M8 8l8 8M16 8l-8 8" stroke="#fff" stroke-width="2.4" stroke-linecap="round"/></svg>)";
    case Fallback::info:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" stroke="#000" stroke-width="2.2" fill="none"/><path d="M12 7v6.5" stroke="#000" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="17" r="1.4" fill="#000"/></svg>)";
    case Fallback::bolt:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="#000"/><path d="M13 5l-5 8h4l-1 6 5-8h-4z" fill="#fff"/></svg>)";
    case Fallback::gear:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 1.5l2 3 3.5-.8.8 3.5 3 2-1.8 3 1.8 3-3 2-.8 3.5-3.5-.8-2 3-2-3-3.5.8-.8-3.5-3-2 1.8-3-1.8-3 3-2 .8-3.5 3.5.8z" fill="#000"/><circle cx="12" cy="12" r="3.5" fill="#fff"/></svg>)";
    case Fallback::terminal:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="2" y="3.5" width="20" height="17" rx="2.5" fill="#000"/><path d="M6 9l3.5 3L6 15M11.5 16h6" stroke="#fff" stroke-width="2" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
    case Fallback::command:
      return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M9 9V6.5A2.5 2.5 0 1 0 6.5 9H17.5A2.5 2.5 0 1 0 15 6.5v11a2.5 2.5 0 1 0 2.5-2.5h-11A2.5 2.5 0 1 0 9 17.5z" stroke="#000" stroke-width="2" fill="none"/></svg>)";
    case Fallback::dot:
      break;
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" fill="#000"/></svg>)";
}

// A linear scan for the exact name. The result points into the static table and so stays valid;
// null stands for an unknown name, which callers turn into the dot or into false.
const SymbolRow* rowFor(std::string_view symbol) {
  for (const auto& row : kSymbols) {
    if (row.symbol == symbol) return &row;
  }
  return nullptr;
}

// Scales the drawing's view box to a square of the given side. The format must keep straight
// alpha: tintedSymbol reads lightness from the pixels, and in premultiplied form a
// half-transparent white, stored as grey 128, would pass for a partly dark one.
QImage renderFallback(Fallback f, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(QByteArray(fallbackSVG(f)));
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

}  // namespace

// Fixed values that do not follow the palette, so a colour is the same on light and dark desktops.
QColor systemColor(SystemColor color) {
  switch (color) {
    case SystemColor::green: return QColor(0x34, 0xC7, 0x59);
    case SystemColor::orange: return QColor(0xFF, 0x95, 0x00);
    case SystemColor::purple: return QColor(0xAF, 0x52, 0xDE);
    case SystemColor::gray: return QColor(0x8E, 0x8E, 0x93);
    case SystemColor::red: return QColor(0xFF, 0x3B, 0x30);
    case SystemColor::blue: return QColor(0x00, 0x7A, 0xFF);
    case SystemColor::yellow: return QColor(0xFF, 0xCC, 0x00);
    case SystemColor::teal: return QColor(0x30, 0xB0, 0xC7);
    case SystemColor::indigo: return QColor(0x58, 0x56, 0xD6);
    case SystemColor::pink: return QColor(0xFF, 0x2D, 0x55);
    case SystemColor::cyan: return QColor(0x32, 0xAD, 0xE6);
  }
  return QColor(0x8E, 0x8E, 0x93);
}

namespace {

// A symbolic theme icon is one dark shape meant to be drawn in the text colour: recoloured
// here, since Qt draws it as it is, which a dark palette would not show.
QIcon inTextColour(const QIcon& symbolic) {
  // Read once per call and baked into the pixels: after a palette change the icon has to be built
  // again.
  const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
  QIcon icon;
  for (int pixels : {16, 22, 24, 32, 48, 64}) {
    QImage image = symbolic.pixmap(QSize(pixels, pixels)).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn replaces the colour and keeps the shape's alpha: with an opaque text colour, a
    // pixel of alpha 128 ends as that colour at alpha 128, so smooth edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), text);
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

// The file of the theme's symbolic variant of `themeName`, remembered per theme.
std::optional<std::filesystem::path> symbolicThemeFile(const char* themeName) {
  // Guards the cache below, and is held through the file search too, so two threads asking for the
  // same icon do not both search.
  static std::mutex mutex;
  // A stored empty optional means looked for and not found, so a miss costs one search as well.
  // The theme is part of the key, so another theme gets its own entries; a file added to a theme
  // later is not noticed once a miss is stored.
  static std::map<std::pair<QString, std::string>, std::optional<std::filesystem::path>> known;
  const QString theme = QIcon::themeName();
  const std::string name = std::string(themeName) + "-symbolic";
  std::lock_guard lock(mutex);
  // try_emplace leaves a known entry alone; added is true just for a new, still empty one, which
  // is the case that searches. Without a theme name the entry stays empty and the caller goes on
  // to its next source.
  auto [it, added] = known.try_emplace({theme, name});
  if (added && !theme.isEmpty()) it->second = findIconFile(name, 16, 1, theme.toStdString());
  return it->second;
}

}  // namespace

// Tries the symbolic file first and recolours it; failing that, Qt's theme look-up answers, and
// its icon may be null, which symbolIcon takes as the sign to use a drawing.
QIcon themeIcon(const char* themeName) {
  // Looked up by its exact name: Qt's own look-up would settle for the full-colour icon.
  if (auto symbolic = symbolicThemeFile(themeName)) {
    return inTextColour(QIcon(QString::fromStdString(symbolic->string())));
  }
  return QIcon::fromTheme(QString::fromLatin1(themeName));
}

QIcon symbolIcon(std::string_view symbol) {
  const SymbolRow* row = rowFor(symbol);
  if (row) {
    if (QIcon themed = themeIcon(row->themeName); !themed.isNull()) return themed;
  }
  // One 64-pixel picture, in the drawing's own black and white since no tint is applied here. An
  // unknown name has no row, skips the theme and gets the dot.
  return QIcon(QPixmap::fromImage(renderFallback(row ? row->fallback : Fallback::dot, 64)));
}

// Looks at the table alone, whatever the theme offers: false for an unknown name and for a row
// that has no more than the placeholder dot.
bool hasSymbolDrawing(std::string_view symbol) {
  const SymbolRow* row = rowFor(symbol);
  return row && row->fallback != Fallback::dot;
}

QIcon applicationIcon() { return QIcon(QStringLiteral(":/icons/quorvane.svg")); }

QIcon symbolicApplicationIcon(const QColor& colour) {
  // Parsed once, then rendered anew at each size, so small icons are drawn from the vector shape
  // and not scaled down.
  QSvgRenderer renderer(QStringLiteral(":/icons/quorvane-symbolic.svg"));
  QIcon icon;
  // The sizes trays ask for, at single and double density.
  for (int pixels : {16, 22, 24, 32, 44, 48, 64}) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // The file's own colours are dropped here; its alpha alone decides where and how strongly the
    // given colour shows.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

void useDesktopIconTheme() {
  // Qt's choice stands, and the fallback theme with it, if it names an installed theme. hicolor
  // does not count as a choice, being the base that other themes fall back to.
  const QString chosen = QIcon::themeName();
  if (!chosen.isEmpty() && chosen != QLatin1String("hicolor") &&
      iconThemeInstalled(chosen.toStdString())) {
    return;
  }
  QIcon::setThemeName(QString::fromStdString(resolvedIconThemeName()));
  QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

// Goes through three sources in turn: the symbolic theme file, painted in the tint; the
// full-colour theme icon, left as it is; and the bundled drawing, turned into tint by its
// darkness.
QPixmap tintedSymbol(std::string_view symbol, const QColor& tint, int size, qreal dpr) {
  // Whole device pixels: 15 at a ratio of 1.5 is 22.5 and becomes 23. The lower bound of 1 keeps
  // the image valid for a size of 0, as an empty QImage cannot be painted on.
  const int pixels = std::max(1, int(std::lround(size * dpr)));
  const SymbolRow* row = rowFor(symbol);
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QIcon symbolic;
  if (row) {
    // Taken from the file and not through themeIcon(), which would paint it in the text colour and
    // could return a full-colour icon that the tint would flatten.
    if (auto file = symbolicThemeFile(row->themeName)) symbolic = QIcon(QString::fromStdString(file->string()));
  }
  if (!symbolic.isNull()) {
    // Symbolic theme icons are one shape with transparent details: paint them in the tint.
    QPainter painter(&out);
    painter.drawPixmap(out.rect(), symbolic.pixmap(QSize(pixels, pixels)));
    // From here on painting replaces colour but keeps alpha. Set earlier, it would have hidden the
    // icon itself, as the image was still transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), tint);
  } else if (QIcon themed = row ? QIcon::fromTheme(QString::fromLatin1(row->themeName)) : QIcon();
             !themed.isNull()) {
    QPainter painter(&out);
    // Keeps its own colours: filling it with the tint would leave a flat silhouette.
    painter.drawPixmap(out.rect(), themed.pixmap(QSize(pixels, pixels)));
  } else {
    // The bundled drawings are black with white details: darkness becomes the tint's coverage.
    QImage shape = renderFallback(row ? row->fallback : Fallback::dot, pixels);
    for (int y = 0; y < pixels; ++y) {
      const QRgb* src = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
      QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < pixels; ++x) {
        // Opaque black gives 255 * 255 / 255 = 255, opaque white 0, and a black edge pixel of
        // alpha 128 gives 128; white details thus become holes.
        const int coverage = qAlpha(src[x]) * (255 - qGray(src[x])) / 255;
        const int a = coverage * tint.alpha() / 255;
        // The image is premultiplied, so colour is scaled by alpha first. For orange (255, 149, 0)
        // and a = 128 the pixel is (128, 74, 0) with alpha 128; channels above alpha would be
        // invalid.
        dst[x] = qRgba(tint.red() * a / 255, tint.green() * a / 255, tint.blue() * a / 255, a);
      }
    }
  }
  QPixmap pixmap = QPixmap::fromImage(out);
  // Makes the pixmap measure size logical pixels again: 32 pixels at a ratio of 2 are laid out as
  // 16.
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
}

}  // namespace quorvane
