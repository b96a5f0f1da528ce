/*
 * Checks a notice's lifetime, its card's width and its place on screen. The fake clock decides
 * when a dismissal is due and moves only when a test advances it, while the fade that follows
 * needs the real event loop, so a test advances the clock first and then waits for the panel to
 * go. Completions and the dismissal observer record into the fixture, which the tests read
 * afterwards.
 */
#include "Quorvane/ui/toast_hud.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <string>
#include <vector>

#include "tests/support/fake_scheduler.h"
#include "tests/support/qt_wait.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using testing::FakeScheduler;
using testing::spinEventLoop;
using testing::waitUntil;

struct Toast : ::testing::Test {
  FakeScheduler clock;
  bool enabled = true;
  int dismissals = 0;
  std::vector<std::string> completed;
  // Declared last because it holds a pointer to the clock and callbacks into the fixture: members
  // are destroyed in reverse order, so those outlive it. The callback lets a test flip `enabled`
  // after construction.
  ToastHUD hud{{.scheduler = &clock,
                .noticesEnabled = [this] { return enabled; },
                .reduceMotion = [] { return true; }}};

  Toast() {
    hud.setDismissalObserver([this] { ++dismissals; });
  }

  void show(const std::string& name, double seconds = 1.6) {
    hud.show(name, std::nullopt, "checkmark.circle.fill", Qt::green, seconds,
             [this, name] { completed.push_back(name); });
  }
  // The dismissal is due after `ms`; its fade then runs on the real event loop.
  void dismissAfter(int ms) {
    clock.advance(milliseconds(ms));
    ASSERT_TRUE(waitUntil([this] { return !hud.panel(); }));
  }
};

TEST_F(Toast, SwitchedOffRunsTheCompletionAtOnceAndShowsNothing) {
  enabled = false;
  show("a");
  EXPECT_EQ(completed, std::vector<std::string>{"a"});
  EXPECT_FALSE(hud.panel());
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(Toast, ShowsThenDismissesAfterItsDuration) {
  show("a");
  ASSERT_TRUE(hud.isVisible());
  // 1.6 s is 1600 ms, so the card still stands at 1599 and the next millisecond makes it due.
  clock.advance(milliseconds(1599));
  EXPECT_TRUE(hud.isVisible());
  EXPECT_TRUE(completed.empty());
  dismissAfter(1);
  EXPECT_EQ(completed, std::vector<std::string>{"a"});
  EXPECT_EQ(dismissals, 1);
}

TEST_F(Toast, ASecondShowReplacesTheCardAndBothCompletionsRunInOrderAtTheEnd) {
  show("a");
  QPointer<ToastCard> first = hud.panel();
  clock.advance(milliseconds(500));
  show("b");
  EXPECT_TRUE(!first || !first->isVisible());  // gone at once, no fade
  // A deleted first card leaves the QPointer null, so this also demands that a new panel exists.
  EXPECT_NE(hud.panel(), first.data());
  // The first notice's own dismissal was cancelled.
  clock.advance(milliseconds(1200));
  // "b" was shown at 500 and is due at 2100. The clock reads 1700, past the 1600 of "a", and this
  // real wait gives a stray fade time to show itself. The last 400 ms reach 2100 exactly.
  spinEventLoop(200);
  EXPECT_TRUE(completed.empty());
  dismissAfter(400);
  EXPECT_EQ(completed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dismissals, 1);
}

TEST_F(Toast, AShowDuringTheFadeOutDoesNotRunTheNewCompletionEarly) {
  show("a");
  clock.advance(milliseconds(1600));  // "a" starts fading out
  ASSERT_TRUE(hud.panel() && hud.panel()->dismissing);
  show("b");
  // Let the old fade's time pass: the new notice is still on screen, so nothing has ended.
  spinEventLoop(300);
  EXPECT_TRUE(completed.empty());
  EXPECT_TRUE(hud.isVisible());
  EXPECT_FALSE(hud.panel()->dismissing);
  // The clock stood at 1600 when "b" was shown, so its full duration ends at 3200.
  dismissAfter(1600);
  EXPECT_EQ(completed, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Toast, ANoticeWithoutCompletionStillReportsItsEnd) {
  hud.show("progress", std::nullopt, "text.viewfinder", Qt::yellow, 1.0);
  dismissAfter(1000);
  EXPECT_EQ(dismissals, 1);
}

TEST_F(Toast, DismissWithNothingOnScreenRunsQueuedCompletions) {
  // The observer must run inside dismiss() itself, since neither clock nor event loop moves before
  // the count is read.
  hud.dismiss();
  EXPECT_EQ(dismissals, 1);
}

TEST_F(Toast, TheCardNeverTakesFocusOrClicks) {
  show("a");
  ToastCard* card = hud.panel();
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(card->windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(card->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(card->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(card->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(ToastCardLayout, WidthLimitsAndTheSubtitleLine) {
  const std::string longText(300, 'x');
  struct Row {
    std::string title;
    std::optional<std::string> subtitle;
    int minWidth, maxWidth;
    bool subtitleLine;
  };
  // Equal limits pin the width exactly, and an empty subtitle counts as no subtitle.
  const Row rows[] = {
      {"OK", std::nullopt, 190, 190, false},
      {"OK", std::string(), 190, 190, false},
      {"File Created", std::string("notes.md"), 190, 190, true},
      {longText, std::nullopt, 190, 400, false},
      {"Copied", "/a/very/long/path/" + longText + "/end.txt", 190, 400, true},
  };
  for (const auto& row : rows) {
    ToastCard card(row.title, row.subtitle, "doc.badge.plus", Qt::green);
    EXPECT_GE(card.width(), row.minWidth) << row.title.substr(0, 10);
    EXPECT_LE(card.width(), row.maxWidth) << row.title.substr(0, 10);
    EXPECT_EQ(card.hasSubtitleLine(), row.subtitleLine);
  }
  ToastCard cut("Copied", "/a/very/long/path/" + longText + "/end.txt", "doc.badge.plus", Qt::green);
  // A long path loses its middle, so its start and its file name both stay readable.
  const QString shown = cut.shownSubtitle();
  EXPECT_TRUE(shown.startsWith("/a/very")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("end.txt")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST(ToastPlacement, TopCentreOfTheMouseScreen) {
  const ScreenLayout two{{{{0, 0, 1440, 900}, {0, 70, 1440, 805}},
                          {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}}},
                         0};
  // On the second display: centred, the top edge 60 pt below the visible frame's top.
  EXPECT_EQ(toastOrigin(two, {2000, 500}, 191, 41), (PlacementPoint{2305, 954}));
  // The mouse on no display: the main one.
  EXPECT_EQ(toastOrigin(two, {-10, -10}, 200, 40), (PlacementPoint{620, 775}));
  // Without any display the origin falls back to zero.
  EXPECT_EQ(toastOrigin({}, {0, 0}, 200, 40), (PlacementPoint{0, 0}));
}

}  // namespace
}  // namespace quorvane
