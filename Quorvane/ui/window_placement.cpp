/*
 * Works out where windows should go and moves them there. The placement functions are pure: they
 * take a ScreenLayout, a mouse point and sizes, and answer in coordinates with y growing upwards.
 * The widget functions at the end read the live screens and mouse, call them, and turn the result
 * back into Qt's y-down coordinates. Both directions go through primaryScreenBottom, so screens,
 * mouse, anchor and result must share that one reference.
 */
#include "Quorvane/ui/window_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRectF>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

constexpr double kAnchorGap = 10;
constexpr double kEdgeMargin = 12;

PlacementRect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Falls back to the first screen when the main index is missing or out of range, and gives null
// only for an empty layout. The pointer refers into `layout` and is valid only as long as that is.
const PlacementScreen* fallbackScreen(const ScreenLayout& layout) {
  if (layout.screens.empty()) return nullptr;
  if (layout.mainScreen && *layout.mainScreen < layout.screens.size()) {
    return &layout.screens[*layout.mainScreen];
  }
  return &layout.screens.front();
}

const PlacementScreen* screenUnderMouse(const ScreenLayout& layout, PlacementPoint mouse) {
  for (const auto& screen : layout.screens) {
    if (mouseInRect(mouse, screen.frame)) return &screen;
  }
  return nullptr;
}

QSizeF windowSize(const QWidget& window) {
  // Before the first show the frame is not known yet; the client size is the best guess.
  return window.isVisible() ? QSizeF(window.frameGeometry().size()) : QSizeF(window.size());
}

// `origin` is the bottom-left corner but move takes the top-left one, so the height is needed for
// the conversion.
void moveToYUpOrigin(QWidget& window, PlacementPoint origin, QSizeF size) {
  const auto flipped = flipVertically({origin.x, origin.y, size.width(), size.height()},
                                      primaryScreenBottom());
  window.move(int(std::lround(flipped.x)), int(std::lround(flipped.y)));
}

}  // namespace

bool mouseInRect(PlacementPoint p, const PlacementRect& r) {
  // The vertical edges are the reverse of pointInRect because the mouse point comes from a flip:
  // on a 1080 high primary screen, row 0 becomes y 1080 and must count as inside, while row 1080
  // becomes 0 and belongs to a screen below.
  return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

bool pointInRect(PlacementPoint p, const PlacementRect& r) {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

double roundToPoint(double value) { return std::round(value); }

std::optional<PlacementPoint> centeredOrigin(const ScreenLayout& layout, PlacementPoint mouse,
                                             double width, double height) {
  const PlacementScreen* target = screenUnderMouse(layout, mouse);
  if (!target) target = fallbackScreen(layout);
  if (!target) return std::nullopt;
  const auto& v = target->visibleFrame;
  return PlacementPoint{roundToPoint(v.midX() - width * 0.5), roundToPoint(v.midY() - height * 0.5)};
}

std::optional<PlacementPoint> originNear(const ScreenLayout& layout, PlacementPoint mouse,
                                         const PlacementRect& anchor, double width, double height) {
  const PlacementScreen* target = nullptr;
  // The anchor's middle picks the screen, so an anchor lying across two screens belongs to the one
  // holding its centre.
  const PlacementPoint mid{anchor.midX(), anchor.midY()};
  for (const auto& screen : layout.screens) {
    if (pointInRect(mid, screen.frame)) {
      target = &screen;
      break;
    }
  }
  if (!target) target = screenUnderMouse(layout, mouse);
  if (!target) target = fallbackScreen(layout);
  if (!target) return std::nullopt;

  const auto& v = target->visibleFrame;
  double x = anchor.minX();
  // With y growing upwards, below means subtracting. For a visible frame from 0 to 1000, an anchor
  // from 100 to 130 and a height of 200, y is -110; that is under the margin of 12, so the window
  // goes above at 140, and its top at 340 fits under 988.
  double y = anchor.minY() - height - kAnchorGap;
  if (v.minY() + kEdgeMargin > y) y = anchor.maxY() + kAnchorGap;
  if (y + height > v.maxY() - kEdgeMargin) y = v.midY() - height * 0.5;
  // The lower bound is applied last, so a window too large for the frame keeps its left margin,
  // and its bottom margin in the next line. std::clamp would not allow such crossed bounds.
  x = std::max(v.minX() + kEdgeMargin, std::min(x, v.maxX() - width - kEdgeMargin));
  y = std::max(v.minY() + kEdgeMargin, std::min(y, v.maxY() - height - kEdgeMargin));
  return PlacementPoint{roundToPoint(x), roundToPoint(y)};
}

PlacementRect flipVertically(const PlacementRect& r, double referenceBottom) {
  // The far edge is mirrored because the origin moves to the opposite corner. With a reference of
  // 1080, y 100 and height 200 give 780, and flipping again gives 1080 - 980 = 100.
  return {r.x, referenceBottom - (r.y + r.height), r.width, r.height};
}

double primaryScreenBottom() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return 0;
  const QRect g = primary->geometry();
  // Added up by hand because QRect::bottom() is one less than the true edge.
  return g.y() + g.height();
}

ScreenLayout currentScreenLayout() {
  ScreenLayout layout;
  const double bottom = primaryScreenBottom();
  const auto screens = QGuiApplication::screens();
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (qsizetype i = 0; i < screens.size(); ++i) {
    const QScreen* s = screens[i];
    layout.screens.push_back({flipVertically(fromQt(s->geometry()), bottom),
                              flipVertically(fromQt(s->availableGeometry()), bottom)});
    // Stays unset when no listed screen is the primary one; fallbackScreen then takes the first.
    if (s == primary) layout.mainScreen = std::size_t(i);
  }
  return layout;
}

PlacementPoint currentMouseLocation() {
  // A point is a rectangle of no height, so flipping it needs no extra care.
  const QPoint p = QCursor::pos();
  return {double(p.x()), primaryScreenBottom() - p.y()};
}

void centerOnMouseScreen(QWidget& window) {
  const QSizeF size = windowSize(window);
  const auto origin =
      centeredOrigin(currentScreenLayout(), currentMouseLocation(), size.width(), size.height());
  if (!origin) return;  // no screen: the window system places it
  moveToYUpOrigin(window, *origin, size);
}

void positionNear(QWidget& window, const QRectF& anchor) {
  const QSizeF size = windowSize(window);
  const auto anchorYUp = flipVertically(fromQt(anchor), primaryScreenBottom());
  const auto origin = originNear(currentScreenLayout(), currentMouseLocation(), anchorYUp,
                                 size.width(), size.height());
  if (!origin) {
    centerOnMouseScreen(window);
    return;
  }
  moveToYUpOrigin(window, *origin, size);
}

}  // namespace quorvane
