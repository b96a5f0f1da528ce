// A pinned capture: its size rules, zoom and opacity bounds, keys and closing.
#include "Quorvane/capture/pinned_image_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QWheelEvent>

#include "tests/support/isolated_environment.h"

namespace quorvane {
namespace {

// One factor scales both sides. In 30 × 20 and in 20 × 300 the short side of 20 becomes 40, so the
// long side doubles too, and 20 × 300 gives 40 × 600, not 40 × 300.
TEST(PinnedGeometry, SmallCapturesKeepTheirShape) {
  EXPECT_EQ(pinnedBaseSize({30, 20}), QSizeF(60, 40));
  EXPECT_EQ(pinnedBaseSize({1000, 500}), QSizeF(1000, 500));
  EXPECT_EQ(pinnedBaseSize({20, 300}), QSizeF(40, 600));
}

TEST(PinnedGeometry, ZoomBounds) {
  struct Case {
    QSizeF base;
    double lower, upper;
  };
  // The lower bounds bring the three bases to 180, 64 and 64 wide. For the 60 × 40 base that bound
  // is above 1, so even a step down from scale 1 raises it to 64/60.
  const Case cases[] = {{{1000, 500}, 0.18, 2.6}, {{100, 100}, 0.64, 4}, {{60, 40}, 64.0 / 60, 4}};
  for (const Case& c : cases) {
    double down = 1, up = 1;
    // At 1.06 a step, a scale of 4 is reached after 24 steps, so 200 run well into the bounds and
    // show that the scale stays there.
    for (int i = 0; i < 200; ++i) {
      down = pinnedZoomScale(down, -1, c.base);
      up = pinnedZoomScale(up, 1, c.base);
    }
    EXPECT_DOUBLE_EQ(down, c.lower) << c.base.width();
    EXPECT_DOUBLE_EQ(up, c.upper) << c.base.width();
  }
  EXPECT_DOUBLE_EQ(pinnedZoomScale(1, 1, {1000, 500}), 1.06);
}

TEST(PinnedGeometry, ZoomKeepsTheCentre) {
  // The centre (600, 350) stays put: 1000 × 500 at 0.18 is 180 × 90, so the corner lands at 600 -
  // 90 and 350 - 45. The size comes from the base and the scale, not from the current frame.
  EXPECT_EQ(pinnedFrame(QRect(100, 100, 1000, 500), {1000, 500}, 0.18), QRect(510, 305, 180, 90));
  // 30 × 20 pinned, first step: 64 × 43, the aspect kept.
  EXPECT_EQ(pinnedFrame(QRect(0, 0, 30, 20), {60, 40}, 64.0 / 60).size(), QSize(64, 43));
}

TEST(PinnedGeometry, OpacityStaysBetweenTwentyAndAHundredPercent) {
  EXPECT_DOUBLE_EQ(clampedPinnedOpacity(0.15), 0.2);
  EXPECT_DOUBLE_EQ(clampedPinnedOpacity(1.05), 1);
  EXPECT_DOUBLE_EQ(clampedPinnedOpacity(0.55), 0.55);
}

struct Panel : ::testing::Test {
  testing::IsolatedEnvironment env;
  std::vector<std::pair<PinnedImageAction, QSize>> actions;
  int closed = 0;
  // Declared before the panel, which is built from it. Its 60 × 40 pixels fill a 30 × 20 frame, so
  // a reported size tells the image apart from the frame on screen.
  QImage image = [] {
    QImage i(60, 40, QImage::Format_RGB32);
    i.fill(Qt::blue);
    return i;
  }();
  PinnedImagePanel panel{image, QRectF(200, 100, 30, 20),
                         [this](PinnedImageAction a, QImage i) { actions.emplace_back(a, i.size()); },
                         [this](PinnedImagePanel*) { ++closed; }};

  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // sendEvent delivers at once and leaves the event with the caller, so it can live on the stack
    // and the panel needs no focus.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&panel, &event);
  }
  void wheel(QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(QPointF(5, 5), QPointF(205, 105), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&panel, &event);
  }
};

TEST_F(Panel, ShownWhereCapturedAndZoomedEvenly) {
  EXPECT_EQ(panel.geometry(), QRect(200, 100, 30, 20));
  wheel({0, 120});
  // A step from 1 would give 1.06, below this base's lower bound of 64/60, so the bound wins: 64
  // wide, 40 × 64/60 = 42.67 rounded to 43 high, and 107% in the HUD.
  EXPECT_EQ(panel.size(), QSize(64, 43));
  EXPECT_EQ(panel.hudText(), "107%");
  wheel({0, 10});  // below the threshold
  EXPECT_EQ(panel.size(), QSize(64, 43));
}

TEST_F(Panel, AltWheelChangesOpacityEvenWhenReportedSideways) {
  // The turn arrives in the x part of the angle, with y at 0. A panel that read y alone would see
  // no movement here.
  for (int i = 0; i < 30; ++i) wheel({-120, 0}, Qt::AltModifier);
  EXPECT_DOUBLE_EQ(panel.currentOpacity(), 0.2);
  EXPECT_EQ(panel.hudText(), "Opacity 20%");
  wheel({0, 120}, Qt::AltModifier);
  EXPECT_NEAR(panel.currentOpacity(), 0.25, 1e-9);
  press(Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(panel.currentOpacity(), 1);
  EXPECT_EQ(panel.hudText(), "100%");
  // Reset goes to scale 1 of the base size, not back to the 30 × 20 frame, and is not held to the
  // zoom's lower bound of 64/60.
  EXPECT_EQ(panel.size(), QSize(60, 40));
}

TEST_F(Panel, KeysReportActionsAndEscCloses) {
  press(Qt::Key_C, Qt::ControlModifier);
  press(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].first, PinnedImageAction::copy);
  EXPECT_EQ(actions[0].second, QSize(60, 40));
  EXPECT_EQ(actions[1].first, PinnedImageAction::savePNG);
  // The save came after the copy, yet the HUD still shows the copy's text: the save key puts up
  // none of its own.
  EXPECT_EQ(panel.hudText(), "Copied");
  press(Qt::Key_Escape);
  EXPECT_EQ(closed, 1);
  // Once closed, nothing is reported any more.
  press(Qt::Key_C, Qt::ControlModifier);
  press(Qt::Key_Escape);
  EXPECT_EQ(actions.size(), 2u);
  EXPECT_EQ(closed, 1);
}

TEST_F(Panel, TheMenuShowsItsTitlesWhole) {
  QStringList titles;
  // Set before the event is sent, because the menu runs its own event loop inside sendEvent. The
  // timer fires in that loop, reads the titles and closes the menu, which lets sendEvent return.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) titles << action->text();
    }
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), panel.mapToGlobal(QPoint(10, 10)));
  QCoreApplication::sendEvent(&panel, &event);
  ASSERT_GE(titles.size(), 6);
  // "&&" is a plain "&" on screen, not a mnemonic that hides it.
  EXPECT_EQ(titles[2], "Reset 100% Size && Opacity (0)");
  // Looks for a lone "&", which Qt would take as a mnemonic and not draw. In "&&" neither
  // character matches, as each has another "&" beside it.
  for (const QString& t : titles) EXPECT_FALSE(t.contains(QRegularExpression("(^|[^&])&[^&]"))) << t.toStdString();
}

TEST_F(Panel, FollowsTheMouseWhileDragged) {
  auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    // The local position is worked out from where the panel is at that moment, as a real event's
    // would be after the panel has moved.
    QMouseEvent event(type, global - QPointF(panel.pos()), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &event);
  };
  send(QEvent::MouseButtonPress, {205, 105}, Qt::LeftButton);
  send(QEvent::MouseMove, {255, 135}, Qt::LeftButton);
  // The pointer went 50 right and 30 down from the press, and the panel goes the same way from
  // (200, 100).
  EXPECT_EQ(panel.pos(), QPoint(250, 130));
  send(QEvent::MouseButtonRelease, {255, 135}, Qt::NoButton);
  send(QEvent::MouseMove, {400, 400}, Qt::NoButton);
  EXPECT_EQ(panel.pos(), QPoint(250, 130));
  EXPECT_EQ(closed, 0);
}

}  // namespace
}  // namespace quorvane
