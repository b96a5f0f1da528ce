/*
 * Checks the pure arithmetic of window placement, with plain rectangles and no display.
 * rectForAction gives the target on one display; targetFrame adds the choice of display, the hop
 * to a neighbour and the move to the next one; tileRects gives the slots for several windows. They
 * share one gap, which is kept at the display's edges and between neighbours. Expected values are
 * written out in full, so a change in rounding by a single pixel fails.
 */
#include "Quorvane/hotkeys/window_geometry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvane {

// GoogleTest finds this through the namespace of LayoutRect, so it must stay outside the unnamed
// namespace below. Without it a failure would print raw bytes.
void PrintTo(const LayoutRect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

using A = WindowArrangeAction;
const LayoutRect kSmall{0, 0, 800, 600};

TEST(WindowGeometry, SingleWindowLayoutsAtGapFour) {
  struct Case {
    A action;
    LayoutRect expected;
  };
  // Width 800 less two outer gaps is 792, less the middle gap 788, so a half is 394 and the right
  // one starts at 4 + 394 + 4 = 402. Thirds round down, 525 and 262, and the right column ends at
  // 796. The centred size matches 72% of 792 (570.24) by 78% of 592 (461.76), rounded to 570 x 462
  // and centred on the display.
  const Case cases[] = {
      {A::leftHalf, {4, 4, 394, 592}},      {A::rightHalf, {402, 4, 394, 592}},
      {A::topHalf, {4, 4, 792, 294}},       {A::bottomHalf, {4, 302, 792, 294}},
      {A::leftTwoThirds, {4, 4, 525, 592}}, {A::rightOneThird, {534, 4, 262, 592}},
      {A::topLeft, {4, 4, 394, 294}},       {A::topRight, {402, 4, 394, 294}},
      {A::bottomLeft, {4, 302, 394, 294}},  {A::bottomRight, {402, 302, 394, 294}},
      {A::maximize, {4, 4, 792, 592}},      {A::center, {115, 69, 570, 462}},
      {A::tileSmart, {4, 4, 792, 592}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rectForAction(c.action, kSmall, 4), c.expected) << rawValue(c.action);
  }
}

TEST(WindowGeometry, OddLengthsGiveTheExtraPixelToTheRightAndBottom) {
  // Gap 3: the working area is 794 x 594; halves of 791 and 591.
  EXPECT_EQ(rectForAction(A::leftHalf, kSmall, 3), (LayoutRect{3, 3, 395, 594}));
  // 791 splits into 395 and 396, and the right half starts at 3 + 395 + 3 = 401. It ends at 797,
  // exactly one gap from the edge.
  EXPECT_EQ(rectForAction(A::rightHalf, kSmall, 3), (LayoutRect{401, 3, 396, 594}));
  EXPECT_EQ(rectForAction(A::topHalf, kSmall, 3), (LayoutRect{3, 3, 794, 295}));
  EXPECT_EQ(rectForAction(A::bottomHalf, kSmall, 3), (LayoutRect{3, 301, 794, 296}));
}

TEST(WindowGeometry, WithoutAGapTheHalvesCoverTheDisplayExactly) {
  const LayoutRect left = rectForAction(A::leftHalf, kSmall, 0);
  const LayoutRect right = rectForAction(A::rightHalf, kSmall, 0);
  EXPECT_EQ(left, (LayoutRect{0, 0, 400, 600}));
  EXPECT_EQ(right, (LayoutRect{400, 0, 400, 600}));
}

// The allowed range is 0 to 16; values outside it go to the nearer end.
TEST(WindowGeometry, GapIsClamped) {
  EXPECT_EQ(clampedGap(-3), 0);
  EXPECT_EQ(clampedGap(40), 16);
  EXPECT_EQ(clampedGap(7), 7);
}

TEST(WindowGeometry, NextDisplayKeepsTheRelativePlaceAndRoundsHalvesUp) {
  const std::vector<LayoutRect> displays{kSmall, {800, 0, 900, 700}};
  const LayoutRect window{100, 100, 400, 300};
  // The offset scales with the display and the size stays: 100 / 800 * 900 = 112.5, rounded up to
  // 113, gives x = 913, and 100 / 600 * 700 = 116.7 gives y = 117.
  EXPECT_EQ(targetFrame(A::nextDisplay, window, displays, 4), (LayoutRect{913, 117, 400, 300}));
  // The last display is followed by the first.
  EXPECT_EQ(targetFrame(A::nextDisplay, {900, 50, 400, 300}, displays, 4),
            (LayoutRect{89, 43, 400, 300}));
  // Too large for the next display: shrunk to it less the gaps, at its inset corner.
  EXPECT_EQ(targetFrame(A::nextDisplay, {810, 10, 880, 680}, displays, 4),
            (LayoutRect{4, 4, 792, 592}));
  // One display: the window keeps its frame.
  EXPECT_EQ(targetFrame(A::nextDisplay, window, {kSmall}, 4), window);
}

TEST(WindowGeometry, HalvesHopToTheNeighbouringDisplayWithin24Pixels) {
  // Neighbours go by position, so the listed order must not matter.
  const std::vector<LayoutRect> sideBySide{{800, 0, 800, 600}, kSmall};  // listed right first
  const LayoutRect rightsLeftHalf{804, 4, 394, 592};
  const LayoutRect leftsRightHalf{402, 4, 394, 592};
  struct Case {
    const char* name;
    A action;
    LayoutRect window;
    LayoutRect expected;
  };
  // A window already in its half, with x, y, width and height each at most 24 off, moves on to the
  // facing half of the neighbour. At 25 off it is just placed in the half of its own display.
  // Without a neighbour on that side it stays.
  const Case cases[] = {
      {"exact", A::leftHalf, rightsLeftHalf, leftsRightHalf},
      {"24 off in x", A::leftHalf, {828, 4, 394, 592}, leftsRightHalf},
      {"24 off in every value", A::leftHalf, {780, 28, 418, 568}, leftsRightHalf},
      {"25 off in x", A::leftHalf, {829, 4, 394, 592}, rightsLeftHalf},
      {"25 off in height", A::leftHalf, {804, 4, 394, 567}, rightsLeftHalf},
      {"leftmost stays", A::leftHalf, {4, 4, 394, 592}, {4, 4, 394, 592}},
      {"right hops right", A::rightHalf, leftsRightHalf, rightsLeftHalf},
      {"rightmost stays", A::rightHalf, {1202, 4, 394, 592}, {1202, 4, 394, 592}},
      {"right not yet there", A::rightHalf, {100, 100, 300, 300}, leftsRightHalf},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targetFrame(c.action, c.window, sideBySide, 4), c.expected) << c.name;
  }
}

TEST(WindowGeometry, StackedDisplaysRunTopToBottom) {
  // Left edges 15 apart: by y, whatever the listed order.
  std::vector<LayoutRect> displays{{15, 600, 800, 600}, kSmall};
  sortDisplays(displays);
  EXPECT_EQ(displays[0], kSmall);
  EXPECT_EQ(displays[1], (LayoutRect{15, 600, 800, 600}));
  // Side by side run left to right; equal keys keep their order.
  std::vector<LayoutRect> row{{1600, 0, 800, 600}, {800, 0, 800, 600}, kSmall, {10, 0, 50, 50}};
  sortDisplays(row);
  EXPECT_EQ(row, (std::vector<LayoutRect>{kSmall, {10, 0, 50, 50}, {800, 0, 800, 600},
                                          {1600, 0, 800, 600}}));
}

TEST(WindowGeometry, TheWindowsDisplay) {
  const std::vector<LayoutRect> displays{kSmall, {800, 0, 800, 600}};
  // The centre decides first: (1000, 200) lies on the second display.
  EXPECT_EQ(displayIndex(displays, {900, 100, 200, 200}), 1u);
  // Centre off every display: the one overlapping most, the first on a tie.
  EXPECT_EQ(displayIndex(displays, {700, 590, 300, 100}), 1u);
  // Each display is overlapped by 100 x 10 pixels, so the first wins. In the case before it is
  // 1000 against 2000.
  EXPECT_EQ(displayIndex(displays, {700, 590, 200, 100}), 0u);
  EXPECT_EQ(displayIndex(displays, {5000, 5000, 100, 100}), 0u);
  // 0 is also the answer for an empty list, so a caller must check for displays before using it as
  // an index.
  EXPECT_EQ(displayIndex({}, {0, 0, 10, 10}), 0u);
  // A window over no display goes to the first display of the sorted list.
  const std::vector<LayoutRect> unsorted{{800, 0, 800, 600}, kSmall};
  EXPECT_EQ(targetFrame(A::maximize, {5000, 5000, 100, 100}, unsorted, 4),
            (LayoutRect{4, 4, 792, 592}));
}

TEST(WindowGeometry, NoDisplayOrNoRoomGivesNoTarget) {
  EXPECT_FALSE(targetFrame(A::leftHalf, {0, 0, 100, 100}, {}, 4));
  EXPECT_FALSE(targetFrame(A::maximize, {0, 0, 100, 100}, {{0, 0, 0, 0}}, 4));
  // A width of 8 less two gaps of 4 leaves nothing to place a window in.
  EXPECT_FALSE(targetFrame(A::center, {0, 0, 100, 100}, {{0, 0, 8, 600}}, 4));
  // The window's own display is fine here; it is the destination that has no area.
  EXPECT_FALSE(targetFrame(A::nextDisplay, {0, 0, 100, 100}, {kSmall, {800, 0, 0, 0}}, 4));
}

TEST(WindowGeometry, TileSlots) {
  const LayoutRect center{115, 69, 570, 462};
  const LayoutRect left{4, 4, 394, 592};
  const LayoutRect right{402, 4, 394, 592};
  const LayoutRect topRight{402, 4, 394, 294};
  const LayoutRect bottomRight{402, 302, 394, 294};
  struct Case {
    int n;
    A action;
    std::vector<LayoutRect> expected;
  };
  // The number of slots can be smaller than the number of windows: horizontal tiling stops at 2
  // and smart tiling at 4. A lone window takes the left half for horizontal tiling and the centre
  // for the others, and an action that isn't a tiling one gives no slots.
  const Case cases[] = {
      {0, A::tileHorizontal, {}},
      {1, A::tileHorizontal, {left}},
      {1, A::tileVertical, {center}},
      {1, A::tileSmart, {center}},
      {2, A::tileHorizontal, {left, right}},
      {2, A::tileVertical, {{4, 4, 792, 294}, {4, 302, 792, 294}}},
      {2, A::tileSmart, {left, right}},
      {3, A::tileSmart, {left, topRight, bottomRight}},
      {4, A::tileSmart, {{4, 4, 394, 294}, topRight, {4, 302, 394, 294}, bottomRight}},
      {7, A::tileSmart, {{4, 4, 394, 294}, topRight, {4, 302, 394, 294}, bottomRight}},
      {3, A::tileHorizontal, {left, right}},
      {2, A::maximize, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tileRects(c.n, c.action, kSmall, 4), c.expected) << c.n << " " << rawValue(c.action);
  }
}

}  // namespace
}  // namespace quorvane
