/*
 * Exercises button press feedback, card insertion, the desktop's animation setting and a segmented
 * control. The widget tests send synthetic mouse events or start an animation, then poll until the
 * widget settles, because the animations run in real time on the event loop. The settings tests
 * change the environment before the first GSettings call and then compare what reduceMotion()
 * reports. GIO comes before the Qt headers because Qt defines `signals` as a macro, which would
 * break a GIO struct field of that name.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include "Quorvane/ui/card_transition.h"
#include "Quorvane/ui/reduce_motion.h"
#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/ui/tactile_button_style.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using testing::ScopedEnv;
using testing::waitUntil;

TEST(TactileButtonStyle, PressedLook) {
  EXPECT_EQ(pressedAppearance(false, false), (PressedAppearance{1, 1}));
  EXPECT_EQ(pressedAppearance(false, true), (PressedAppearance{1, 1}));
  EXPECT_EQ(pressedAppearance(true, false), (PressedAppearance{0.97, 0.88}));
  // Under Reduce Motion a press only dims the button.
  EXPECT_EQ(pressedAppearance(true, true), (PressedAppearance{1, 0.88}));
}

TEST(TactileButtonStyle, PressEasesInAndOut) {
  TactileButtonStyle style;
  QPushButton button("Record");
  style.apply(button);
  button.resize(100, 30);
  button.show();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 15), QPointF(50, 15), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&button, &press);
  // Progress runs from 0 to 1 over time, so the test polls for a value near the end instead of
  // reading it right after the event.
  EXPECT_TRUE(waitUntil([&] { return TactileButtonStyle::pressProgress(button) >= 0.99; }));
  // Qt's held-buttons argument describes the state after the event, hence NoButton here and
  // LeftButton for the press.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 15), QPointF(50, 15), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&button, &release);
  EXPECT_TRUE(waitUntil([&] { return TactileButtonStyle::pressProgress(button) <= 0.01; }));
}

TEST(CardTransition, FollowsReduceMotion) {
  EXPECT_EQ(cardTransition(false), (CardTransition{false, 0.985, true, true}));
  const CardTransition reduced = cardTransition(true);
  EXPECT_TRUE(reduced.fadeOnly);
  EXPECT_FALSE(reduced.movesInFromTop);
  // A scale of 1 keeps the card at full size, where full motion starts it at 0.985.
  EXPECT_EQ(reduced.insertionScale, 1);
}

TEST(CardTransition, InsertionEndsWhereTheCardWasLaidOut) {
  QWidget parent;
  parent.resize(400, 300);
  auto* card = new QWidget(&parent);
  card->setGeometry(20, 40, 200, 100);
  parent.show();
  animateCardInsertion(*card, cardTransition(false));
  // The starting frame is applied during the call, before any event is processed.
  EXPECT_NE(card->geometry(), QRect(20, 40, 200, 100));
  // The graphics effect must be gone as well, since the geometry alone would not show that the
  // animation has cleaned up.
  EXPECT_TRUE(waitUntil([&] { return card->geometry() == QRect(20, 40, 200, 100) && !card->graphicsEffect(); }));
}

// A layout that moves the card while it animates (its row grew) has the last word at the end.
TEST(CardTransition, ACardItsLayoutMovedDuringTheInsertionEndsWhereTheLayoutPutsIt) {
  QWidget parent;
  auto* layout = new QVBoxLayout(&parent);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* card = new QWidget(&parent);
  card->setMinimumHeight(60);
  layout->addWidget(card);
  parent.resize(400, 60);
  parent.show();
  // Lets the layout place the card at 400 x 60 first, so the animation starts from a settled
  // target.
  QApplication::processEvents();
  animateCardInsertion(*card, cardTransition(false));
  parent.resize(400, 120);  // the layout now wants the card 120 high; the animation ends at 60
  // The resize alone could make the card 120 high for a moment. Waiting for the effect to go as
  // well checks the height that remains once the animation has ended.
  EXPECT_TRUE(waitUntil([&] { return !card->graphicsEffect() && card->geometry() == QRect(0, 0, 400, 120); }))
      << card->geometry().height();
}

// Each test is its own process: the settings backend and schema list are chosen at first use.
TEST(ReduceMotion, ReadFromTheDesktopSettingEachTime) {
  // The memory backend keeps the writes below out of the user's real settings.
  ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  // g_settings_new() aborts the process when the schema is missing, so the lookup has to come
  // first.
  if (!schema) GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
  g_settings_schema_unref(schema);
  EXPECT_FALSE(reduceMotion());
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  g_settings_set_boolean(settings, "enable-animations", FALSE);
  // The setting is the inverse of the result, and a change must be seen at the next call, without
  // a cached answer.
  EXPECT_TRUE(reduceMotion());
  g_settings_set_boolean(settings, "enable-animations", TRUE);
  EXPECT_FALSE(reduceMotion());
  g_object_unref(settings);
}

TEST(ReduceMotion, AMissingSchemaMeansAnimationsOn) {
  testing::TempDir empty;
  ScopedEnv dirs("XDG_DATA_DIRS", empty.path().string());
  ScopedEnv home("XDG_DATA_HOME", empty.path().string());
  // Both data paths now point to an empty directory; this variable must be unset too, or it could
  // still supply a schema.
  ScopedEnv schemas("GSETTINGS_SCHEMA_DIR", std::nullopt);
  EXPECT_FALSE(reduceMotion());
}

struct SegmentedControl : ::testing::Test {
  // Each option pairs a value with a title. Values start at 1 and indices at 0, so a mix-up of the
  // two shows in the tests.
  StableSegmentedControl control{{{1, "Edit"}, {2, "Bilingual"}, {3, "Table"}}};
  std::vector<int> chosen;
  SegmentedControl() {
    control.onSelect = [this](const QVariant& v) { chosen.push_back(v.toInt()); };
    control.resize(300, control.sizeHint().height());
    control.show();
  }
  // Sends only a release, at the segment's centre, which is enough for the control to select.
  void click(std::size_t index) {
    const QPointF at = control.segmentRect(index).center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, control.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &release);
  }
};

TEST_F(SegmentedControl, SegmentsShareTheRowInOrder) {
  EXPECT_LT(control.segmentRect(0).right(), control.segmentRect(1).left());
  EXPECT_NEAR(control.segmentRect(0).width(), control.segmentRect(2).width(), 0.01);
  // The row ends 3 short of the control's 300 width, so this depends on the resize in the fixture.
  EXPECT_NEAR(control.segmentRect(2).right(), 300 - 3, 0.01);
}

TEST_F(SegmentedControl, NoMatchingOptionShowsNoHighlight) {
  control.setSelection(42);
  EXPECT_FALSE(control.selectedIndex());
  EXPECT_FALSE(control.highlightRect());
}

TEST_F(SegmentedControl, AClickSelectsAndTheHighlightSlidesThere) {
  control.setSelection(1);
  ASSERT_EQ(control.highlightRect(), control.segmentRect(0));
  click(2);
  // Index 2 holds the value 3: the callback receives the value, while selectedIndex() gives the
  // position.
  EXPECT_EQ(chosen, std::vector<int>{3});
  EXPECT_EQ(control.selectedIndex(), 2u);
  EXPECT_TRUE(control.isAnimating());
  EXPECT_TRUE(waitUntil([&] { return !control.isAnimating(); }));
  EXPECT_EQ(control.highlightRect(), control.segmentRect(2));
  click(2);  // the selected segment reports again
  EXPECT_EQ(chosen, (std::vector<int>{3, 3}));
}

}  // namespace
}  // namespace quorvane
