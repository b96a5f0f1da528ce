#pragma once

#include <optional>
#include <span>
#include <vector>

#include "shared/quorvane_action.h"

namespace quorvane {

// A rectangle in X11 root pixels, y growing downwards ("top" is the smaller y).
struct LayoutRect {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// The gap preference as used: below 0 is 0, above 16 is 16.
double clampedGap(int windowGap);

// Side-by-side displays left to right; displays whose left edges lie within 20 px of each
// other (stacked) top to bottom. Stable. That ordering is not a strict weak ordering, so this is
// an insertion sort with exactly that comparison rather than std::sort.
void sortDisplays(std::vector<LayoutRect>& displays);

// The display holding the window's centre, else the one it overlaps most (first wins a tie),
// else 0.
std::size_t displayIndex(std::span<const LayoutRect> displays, const LayoutRect& window);

// The target of a single-window layout on display `display` with gap `gap`.
LayoutRect rectForAction(WindowArrangeAction action, const LayoutRect& display, double gap);

// The slots of a tiling, slot k for the k-th window; at most four.
std::vector<LayoutRect> tileRects(int windowCount, WindowArrangeAction action,
                                  const LayoutRect& display, double gap);

// The target of a single-window action for a window at `window`, or none when there is no
// display or the chosen display leaves no room.
std::optional<LayoutRect> targetFrame(WindowArrangeAction action, const LayoutRect& window,
                                      std::vector<LayoutRect> displays, double gap);

}  // namespace quorvane
