#pragma once

#include <optional>
#include <vector>

class QRectF;
class QWidget;

namespace quorvane {

// Placement maths in the screen coordinates the rules are written in: points, origin at the
// bottom-left of the primary screen, y growing upwards. The window operations below convert
// from and to Qt's global y-down coordinates with `flipVertically`.
struct PlacementPoint {
  double x = 0, y = 0;
  bool operator==(const PlacementPoint&) const = default;
};

struct PlacementRect {
  double x = 0, y = 0, width = 0, height = 0;
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width * 0.5; }
  double midY() const { return y + height * 0.5; }
  bool operator==(const PlacementRect&) const = default;
};

struct PlacementScreen {
  PlacementRect frame;
  PlacementRect visibleFrame;  // without panels and docks
};

// The screens in the system's order; `mainScreen` indexes the primary one when there is one.
struct ScreenLayout {
  std::vector<PlacementScreen> screens;
  std::optional<std::size_t> mainScreen;
};

// The mouse-in-rectangle test of an unflipped view: left and top edges inside, bottom outside.
bool mouseInRect(PlacementPoint point, const PlacementRect& rect);
// Plain containment: left and bottom edges inside.
bool pointInRect(PlacementPoint point, const PlacementRect& rect);

// Rounds to the nearest whole point, halves away from zero.
double roundToPoint(double value);

// The window's new origin, centred in the visible frame of the screen under the mouse (else the
// main screen, else the first). Nothing when there is no screen at all.
std::optional<PlacementPoint> centeredOrigin(const ScreenLayout& layout, PlacementPoint mouse,
                                             double width, double height);

// The window's new origin next to `anchor`: 10 pt below it, above it when it would come closer
// than 12 pt to the bottom, centred vertically when neither fits, then kept 12 pt inside the
// visible frame. Nothing when there is no screen at all (the caller centres instead).
std::optional<PlacementPoint> originNear(const ScreenLayout& layout, PlacementPoint mouse,
                                         const PlacementRect& anchor, double width, double height);

// Converts between y-down and y-up; `referenceBottom` is the y-down bottom edge of the primary
// screen. The conversion is its own inverse.
PlacementRect flipVertically(const PlacementRect& rect, double referenceBottom);

// The current screens and mouse, in y-up form.
ScreenLayout currentScreenLayout();
PlacementPoint currentMouseLocation();
double primaryScreenBottom();

// Moves a top-level window, keeping its size, to the centre of the screen under the mouse.
void centerOnMouseScreen(QWidget& window);
// Moves a top-level window, keeping its size, next to `anchor` (Qt global coordinates).
void positionNear(QWidget& window, const QRectF& anchor);

}  // namespace quorvane
