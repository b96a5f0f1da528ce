/*
 * Works out window frames as plain arithmetic on rectangles, with no X11 calls and nothing kept
 * between calls. targetFrame orders the displays, finds the one the window is on, and takes a
 * frame from rectForAction or carries the window to another display. tileRects builds its slots
 * from the same rectForAction, so single layouts and tilings share one grid.
 */
#include "Quorvane/hotkeys/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

using A = WindowArrangeAction;

// Halves away from zero: 912.5 becomes 913.
double nearest(double v) { return std::round(v); }

// A display less its outer gap, with the size of the left and top halves; the right and bottom
// ones take what remains.
struct Working {
  LayoutRect area;
  double halfW;
  double halfH;
};

// Halves are floored, so an odd pixel goes to the right or bottom: a 1921 px display with gap 8
// leaves 1905, the left half gets 948 and the right one 1905 - 948 - 8 = 949.
Working working(const LayoutRect& d, double g) {
  const LayoutRect a{d.x + g, d.y + g, d.width - 2 * g, d.height - 2 * g};
  return {a, std::floor((a.width - g) / 2), std::floor((a.height - g) / 2)};
}

// The order can run in a circle: with corners (0, 200), (15, 100) and (30, 0), the third precedes
// the second and the second the first by y, yet the first precedes the third by x.
bool comesBefore(const LayoutRect& a, const LayoutRect& b) {
  const double dx = std::abs(a.minX() - b.minX());
  return dx > 20 ? a.minX() < b.minX() : a.minY() < b.minY();
}

// Both extents are tested, since two negative ones would multiply to a positive area.
double intersectionArea(const LayoutRect& a, const LayoutRect& b) {
  const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return w > 0 && h > 0 ? w * h : 0;
}

// Right and bottom edges are excluded, so a centre on the edge shared by two displays belongs to
// just one.
bool contains(const LayoutRect& r, double px, double py) {
  return px >= r.minX() && px < r.maxX() && py >= r.minY() && py < r.maxY();
}

bool within(const LayoutRect& f, const LayoutRect& r, double tolerance) {
  return std::abs(f.x - r.x) <= tolerance && std::abs(f.y - r.y) <= tolerance &&
         std::abs(f.width - r.width) <= tolerance && std::abs(f.height - r.height) <= tolerance;
}

// The offset is kept as a share of the display, the size in pixels: a window 480 px into a 1920 px
// display lands 640 px into a 2560 px one, if it fits there.
LayoutRect nextDisplayFrame(const LayoutRect& f, const LayoutRect& c, const LayoutRect& n,
                            double g) {
  const double rx = (f.minX() - c.minX()) / std::max(c.width, 1.0);
  const double ry = (f.minY() - c.minY()) / std::max(c.height, 1.0);
  const double w = std::min(f.width, n.width - 2 * g);
  const double h = std::min(f.height, n.height - 2 * g);
  double x = n.minX() + n.width * rx;
  // w is at most the width between the gaps, so the two limits cannot cross; the same holds for y.
  x = std::max(std::min(x, n.maxX() - g - w), n.minX() + g);
  double y = n.minY() + n.height * ry;
  y = std::max(std::min(y, n.maxY() - g - h), n.minY() + g);
  return {nearest(x), nearest(y), nearest(w), nearest(h)};
}

}  // namespace

double clampedGap(int windowGap) { return static_cast<double>(std::clamp(windowGap, 0, 16)); }

void sortDisplays(std::vector<LayoutRect>& displays) {
  for (std::size_t i = 1; i < displays.size(); ++i) {
    for (std::size_t j = i; j > 0 && comesBefore(displays[j], displays[j - 1]); --j) {
      std::swap(displays[j], displays[j - 1]);
    }
  }
}

std::size_t displayIndex(std::span<const LayoutRect> displays, const LayoutRect& window) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (contains(displays[i], window.midX(), window.midY())) return i;
  }
  // An empty list also ends in 0, which is no valid index: callers rule that case out first.
  std::size_t best = 0;
  double bestArea = 0;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const double area = intersectionArea(displays[i], window);
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}

LayoutRect rectForAction(WindowArrangeAction action, const LayoutRect& display, double g) {
  const auto [a, halfW, halfH] = working(display, g);
  const double rightX = a.minX() + halfW + g;
  const double rightW = a.width - halfW - g;
  const double bottomY = a.minY() + halfH + g;
  const double bottomH = a.height - halfH - g;
  switch (action) {
    case A::leftHalf: return {a.minX(), a.minY(), halfW, a.height};
    case A::rightHalf: return {rightX, a.minY(), rightW, a.height};
    case A::topHalf: return {a.minX(), a.minY(), a.width, halfH};
    case A::bottomHalf: return {a.minX(), bottomY, a.width, bottomH};
    // With an area 1904 wide and gap 8, two thirds are 1264 and one third 632, which with the gap
    // make up 1904 again.
    case A::leftTwoThirds: return {a.minX(), a.minY(), std::floor(2 * (a.width - g) / 3), a.height};
    case A::rightOneThird: {
      const double w = std::floor((a.width - g) / 3);
      return {a.maxX() - w, a.minY(), w, a.height};
    }
    case A::topLeft: return {a.minX(), a.minY(), halfW, halfH};
    case A::topRight: return {rightX, a.minY(), rightW, halfH};
    case A::bottomLeft: return {a.minX(), bottomY, halfW, bottomH};
    case A::bottomRight: return {rightX, bottomY, rightW, bottomH};
    case A::center: {
      const double w = nearest(0.72 * a.width);
      const double h = nearest(0.78 * a.height);
      return {nearest(a.midX() - w / 2), nearest(a.midY() - h / 2), w, h};
    }
    // An action without a case of its own fills the whole area.
    default: return a;
  }
}

std::vector<LayoutRect> tileRects(int n, WindowArrangeAction action, const LayoutRect& d,
                                  double g) {
  if (n < 1) return {};
  auto r = [&](A a) { return rectForAction(a, d, g); };
  if (n == 1) return {action == A::tileHorizontal ? r(A::leftHalf) : r(A::center)};
  switch (action) {
    case A::tileHorizontal: return {r(A::leftHalf), r(A::rightHalf)};
    case A::tileVertical: return {r(A::topHalf), r(A::bottomHalf)};
    case A::tileSmart:
      if (n == 2) return {r(A::leftHalf), r(A::rightHalf)};
      if (n == 3) return {r(A::leftHalf), r(A::topRight), r(A::bottomRight)};
      return {r(A::topLeft), r(A::topRight), r(A::bottomLeft), r(A::bottomRight)};
    default: return {};
  }
}

std::optional<LayoutRect> targetFrame(WindowArrangeAction action, const LayoutRect& f,
                                      std::vector<LayoutRect> displays, double g) {
  sortDisplays(displays);
  if (displays.empty()) return std::nullopt;
  const std::size_t i = displayIndex(displays, f);
  const std::size_t n = displays.size();
  const LayoutRect& c = displays[i];
  // A window counts as already in its half when position and size are each within 24 px, as some
  // windows settle a little off the frame they were given. Repeating the action then hops to the
  // neighbouring display.
  constexpr double kHopTolerance = 24;
  LayoutRect target;
  if (action == A::nextDisplay) {
    // With one display the window's own frame is the target, so it stays put.
    if (n < 2) return f;
    // This wraps from the last display to the first; the hops of the halves below stop at the
    // outer displays.
    target = nextDisplayFrame(f, c, displays[(i + 1) % n], g);
  } else if (action == A::leftHalf) {
    target = rectForAction(A::leftHalf, c, g);
    if (i > 0 && within(f, target, kHopTolerance)) {
      target = rectForAction(A::rightHalf, displays[i - 1], g);
    }
  } else if (action == A::rightHalf) {
    target = rectForAction(A::rightHalf, c, g);
    if (i + 1 < n && within(f, target, kHopTolerance)) {
      target = rectForAction(A::leftHalf, displays[i + 1], g);
    }
  } else {
    target = rectForAction(action, c, g);
  }
  // A display too small for the gaps leaves no room: no target rather than a zero-size window.
  if (target.width < 1 || target.height < 1) return std::nullopt;
  return target;
}

}  // namespace quorvane
