#include "Quorvane/ui/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace quorvane {
namespace {

// Two displays side by side, y-up: the main one with a 25 pt menu bar and a 70 pt dock, a second
// one to the right with a 25 pt menu bar.
const PlacementScreen kMain{{0, 0, 1440, 900}, {0, 70, 1440, 805}};
const PlacementScreen kSecond{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}};
const ScreenLayout kTwo{{kMain, kSecond}, 0};

TEST(CenterOnMouseScreen, Cases) {
  struct Row {
    const char* name;
    ScreenLayout layout;
    PlacementPoint mouse;
    double w, h;
    PlacementPoint expected;
  };
  const Row rows[] = {
      {"mouse on the second display", kTwo, {2000, 500}, 600, 400, {2100, 327.5 + 0.5}},
      {"mouse on the main display", kTwo, {10, 10}, 600, 400, {420, 272.5 + 0.5}},
      {"mouse on no display: main", kTwo, {-500, -500}, 600, 400, {420, 273}},
      {"no main: the first", {{kSecond, kMain}, std::nullopt}, {-5, -5}, 600, 400, {2100, 328}},
      // Odd sizes: halves round away from zero.
      {"half rounds up", {{{{0, 0, 201, 201}, {0, 0, 201, 201}}}, 0}, {5, 5}, 0, 0, {101, 101}},
      {"negative half rounds down",
       {{{{-201, -201, 201, 201}, {-201, -201, 201, 201}}}, 0}, {-5, -5}, 0, 0, {-101, -101}},
      // No clamping: a window larger than the screen hangs over both sides.
      {"larger than the screen", kTwo, {10, 10}, 2000, 1000, {-280, -28}},
  };
  for (const auto& row : rows) {
    const auto origin = centeredOrigin(row.layout, row.mouse, row.w, row.h);
    ASSERT_TRUE(origin) << row.name;
    EXPECT_EQ(*origin, row.expected) << row.name << ": " << origin->x << "," << origin->y;
  }
  EXPECT_FALSE(centeredOrigin({}, {0, 0}, 100, 100));
}

TEST(PositionNear, Cases) {
  struct Row {
    const char* name;
    PlacementRect anchor;
    PlacementPoint mouse;
    double w, h;
    PlacementPoint expected;
  };
  const Row rows[] = {
      {"below the anchor, left edges aligned", {300, 600, 200, 40}, {0, 0}, 400, 200, {300, 390}},
      {"near the bottom: above the anchor", {300, 100, 200, 40}, {0, 0}, 400, 200, {300, 150}},
      // 600 high fits neither below nor above a 200-high anchor in the middle: centred, then kept
      // 12 pt inside.
      {"fits neither: centred vertically", {300, 400, 200, 200}, {0, 0}, 400, 600, {300, 172.5 + 0.5}},
      {"near the top", {300, 860, 200, 10}, {0, 0}, 400, 200, {300, 650}},
      {"right edge kept 12 pt inside", {1300, 600, 100, 40}, {0, 0}, 400, 200, {1028, 390}},
      {"wider than the visible frame", {300, 600, 100, 40}, {0, 0}, 2000, 200, {12, 390}},
      {"taller than the visible frame", {300, 600, 100, 40}, {0, 0}, 400, 1000, {300, 82}},
      {"anchor on the second display", {1500, 600, 100, 40}, {0, 0}, 400, 200, {1500, 390}},
      {"anchor on no display: the mouse's", {-900, -900, 10, 10}, {2000, 500}, 400, 200, {1452, 12}},
  };
  for (const auto& row : rows) {
    const auto origin = originNear(kTwo, row.mouse, row.anchor, row.w, row.h);
    ASSERT_TRUE(origin) << row.name;
    EXPECT_EQ(*origin, row.expected) << row.name << ": " << origin->x << "," << origin->y;
  }
  EXPECT_FALSE(originNear({}, {0, 0}, {0, 0, 10, 10}, 100, 100));
}

TEST(PlacementGeometry, ContainmentEdges) {
  const PlacementRect r{0, 0, 100, 100};
  // The unflipped mouse test takes the top edge and leaves the bottom one out.
  EXPECT_TRUE(mouseInRect({0, 100}, r));
  EXPECT_FALSE(mouseInRect({0, 0}, r));
  EXPECT_FALSE(mouseInRect({100, 50}, r));
  EXPECT_TRUE(pointInRect({0, 0}, r));
  EXPECT_FALSE(pointInRect({0, 100}, r));
}

TEST(PlacementGeometry, FlippingIsItsOwnInverse) {
  const PlacementRect r{10, 20, 300, 200};
  EXPECT_EQ(flipVertically(r, 1080), (PlacementRect{10, 860, 300, 200}));
  EXPECT_EQ(flipVertically(flipVertically(r, 1080), 1080), r);
}

TEST(PlacementOnWidgets, CenteredOnTheScreen) {
  QWidget window;
  window.resize(301, 201);
  centerOnMouseScreen(window);
  // The offscreen screen is 800 x 800: x = round(400 - 150.5) = 250; y-up round(400 - 100.5) = 300,
  // so the top edge lies 800 - 300 - 201 = 299 below the top.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available, QRect(0, 0, 800, 800));
  EXPECT_EQ(window.pos(), QPoint(250, 299));
  EXPECT_EQ(window.size(), QSize(301, 201));
}

TEST(PlacementOnWidgets, BelowAnAnchorInQtCoordinates) {
  QWidget window;
  window.resize(300, 200);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRectF anchor(available.x() + 100, available.y() + 100, 200, 30);
  positionNear(window, anchor);
  EXPECT_EQ(window.pos(), QPoint(available.x() + 100, available.y() + 140));
}

}  // namespace
}  // namespace quorvane
