/*
 * Drives the decision functions and an AppLifecycle with a fake clock and a fake host, to pin down
 * when the application shows preferences, becomes an accessory or quits. A test sets facts on the
 * host, calls the lifecycle, advances the clock and reads back what the host recorded. Time limits
 * are probed one millisecond before and exactly at the deadline. Delayed checks look at the host's
 * facts when they fire, so tests change them between scheduling and firing.
 */
#include "Quorvane/app/app_lifecycle.h"

#include <gtest/gtest.h>

#include "tests/support/fake_scheduler.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using testing::FakeScheduler;

// Records instead of acting: terminate() just counts, so a test runs on past a quit and a second
// one would show as 2. The job count in `facts` is a plain value with no link to the lifecycle's
// own counter, so a test with jobs has to copy it over.
struct FakeHost final : LifecycleHost {
  BackgroundFacts facts;
  bool keepClipboard = false;
  int preferencesShown = 0;
  int terminated = 0;
  ActivationPolicy policy = ActivationPolicy::regular;

  BackgroundFacts backgroundFacts() override { return facts; }
  void setActivationPolicy(ActivationPolicy p) override { policy = p; }
  void showPreferences() override { ++preferencesShown; }
  bool clipboardNeedsKeeping() override { return keepClipboard; }
  void terminate() override { ++terminated; }
};

struct Lifecycle : ::testing::Test {
  FakeScheduler clock;
  FakeHost host;
  // Declared last because it takes the host and the clock: members are built in order and
  // destroyed in reverse, so both outlive it.
  AppLifecycle lifecycle{host, clock};

  void idleNotResident() { host.facts = {}; }
};

TEST(BackgroundRule, DecisionTable) {
  using D = BackgroundDecision;
  struct Row {
    BackgroundFacts facts;
    D expected;
  };
  // Fields left out keep their defaults. For a resident application open windows alone decide; for
  // a non-resident one a window, a job or a toast is each enough to stay.
  const Row rows[] = {
      {{.resident = true}, D::becomeAccessory},
      {{.resident = true, .hasOpenWindows = true}, D::stay},
      // A resident application ignores jobs and notices: it stays anyway.
      {{.resident = true, .activeBackgroundJobs = 2, .toastVisible = true}, D::becomeAccessory},
      {{}, D::scheduleIdleCheck},
      {{.hasOpenWindows = true}, D::stay},
      {{.activeBackgroundJobs = 1}, D::stay},
      {{.toastVisible = true}, D::stay},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(decideReturnToBackground(row.facts), row.expected)
        << row.facts.resident << row.facts.hasOpenWindows << row.facts.activeBackgroundJobs
        << row.facts.toastVisible;
    // Keeps the two rules in step: a check is scheduled exactly for the facts under which it may
    // quit. A row such as resident alone gives becomeAccessory, so the exit must be refused there.
    EXPECT_EQ(idleExitAllowed(row.facts), row.expected == D::scheduleIdleCheck);
  }
}

TEST(BackgroundRule, LastWindowClosed) {
  EXPECT_EQ(decideLastWindowClosed({.resident = true}).becomeAccessory, true);
  EXPECT_FALSE(decideLastWindowClosed({.resident = true}).terminate);
  EXPECT_FALSE(decideLastWindowClosed({.toastVisible = true}).terminate);
  EXPECT_FALSE(decideLastWindowClosed({.activeBackgroundJobs = 1}).terminate);
  EXPECT_FALSE(decideLastWindowClosed({.hasOpenWindows = true}).terminate);
  EXPECT_TRUE(decideLastWindowClosed({}).terminate);
}

TEST(BackgroundRule, ResidentWhenAnyOfThreeSettings) {
  QuorvanePreferences p;
  // Cleared by hand so that a setting that is on by default cannot make the later checks pass.
  p.menuBarResident = p.enableCaptureHotkeys = p.enableWindowHotkeys = false;
  EXPECT_FALSE(isResident(p));
  for (bool QuorvanePreferences::*field : {&QuorvanePreferences::menuBarResident,
                                           &QuorvanePreferences::enableCaptureHotkeys,
                                           &QuorvanePreferences::enableWindowHotkeys}) {
    // A fresh copy each time, so one setting is on alone and must suffice by itself.
    QuorvanePreferences q = p;
    q.*field = true;
    EXPECT_TRUE(isResident(q));
  }
}

TEST_F(Lifecycle, UserLaunchShowsPreferencesAfterTheDelay) {
  lifecycle.scheduleLaunchPresentation();
  clock.advance(milliseconds(149));
  EXPECT_EQ(host.preferencesShown, 0);
  clock.advance(milliseconds(1));
  EXPECT_EQ(host.preferencesShown, 1);
}

TEST_F(Lifecycle, URLBeforeThePresentationShowsNothing) {
  idleNotResident();
  lifecycle.scheduleLaunchPresentation();
  // The request arrives at 100 ms, before the presentation due at 150. The exit check set at 100
  // is due at 450, so the steps 100 + 100 + 249 = 449 must still find no quit.
  clock.advance(milliseconds(100));
  lifecycle.noteURLRequest();
  lifecycle.returnToBackground();  // the end of the URL batch
  clock.advance(milliseconds(100));
  EXPECT_EQ(host.preferencesShown, 0);
  // Not resident: it quits 0.35 s after the batch ended.
  clock.advance(milliseconds(249));
  EXPECT_EQ(host.terminated, 0);
  clock.advance(milliseconds(1));
  EXPECT_EQ(host.terminated, 1);
}

TEST_F(Lifecycle, LoginLaunchNotResidentQuitsAfterHalfASecond) {
  idleNotResident();
  lifecycle.setLaunchedAsLoginItem(true);
  lifecycle.scheduleLaunchPresentation();
  // The limit of 500 ms matches the 150 ms presentation delay followed by the 350 ms idle check.
  clock.advance(milliseconds(499));
  EXPECT_EQ(host.terminated, 0);
  clock.advance(milliseconds(1));
  EXPECT_EQ(host.terminated, 1);
  EXPECT_EQ(host.preferencesShown, 0);
}

TEST_F(Lifecycle, LoginLaunchResidentStaysInTheBackground) {
  host.facts.resident = true;
  lifecycle.setLaunchedAsLoginItem(true);
  lifecycle.scheduleLaunchPresentation();
  // Far beyond the 500 ms at which the non-resident login launch quits.
  clock.advance(milliseconds(5000));
  EXPECT_EQ(host.terminated, 0);
  EXPECT_EQ(host.preferencesShown, 0);
  EXPECT_EQ(host.policy, ActivationPolicy::accessory);
}

TEST_F(Lifecycle, BusActivatedLaunchShowsNothing) {
  idleNotResident();
  lifecycle.setLaunchedForRequest(true);
  lifecycle.scheduleLaunchPresentation();
  clock.advance(milliseconds(150));
  EXPECT_EQ(host.preferencesShown, 0);
}

TEST_F(Lifecycle, ReopenShowsPreferencesOnlyWithoutVisibleWindows) {
  lifecycle.reopen(true);
  EXPECT_EQ(host.preferencesShown, 0);
  lifecycle.reopen(false);
  EXPECT_EQ(host.preferencesShown, 1);
}

TEST_F(Lifecycle, ResidencySwitchedOnBeforeTheCheckKeepsItAlive) {
  idleNotResident();
  lifecycle.returnToBackground();
  EXPECT_TRUE(lifecycle.idleExitPending());
  clock.advance(milliseconds(200));
  // The check is already pending here and nobody cancels it, so it has to ask the host again when
  // it fires at 350 ms.
  host.facts.resident = true;  // e.g. capture hotkeys switched on meanwhile
  clock.advance(milliseconds(1000));
  EXPECT_EQ(host.terminated, 0);
}

TEST_F(Lifecycle, SomethingOpenedBeforeTheCheckKeepsItAlive) {
  for (auto change : {&BackgroundFacts::hasOpenWindows, &BackgroundFacts::toastVisible}) {
    // A host and lifecycle per pass, so the fact set in the first pass cannot keep the second
    // alive. The clock is shared, which is harmless as delays count from the moment of the call.
    FakeHost h;
    AppLifecycle l(h, clock);
    l.returnToBackground();
    clock.advance(milliseconds(100));
    h.facts.*change = true;
    clock.advance(milliseconds(1000));
    EXPECT_EQ(h.terminated, 0);
  }
}

TEST_F(Lifecycle, ACancelledCheckNeverRuns) {
  idleNotResident();
  lifecycle.returnToBackground();
  lifecycle.cancelIdleExit();
  EXPECT_FALSE(lifecycle.idleExitPending());
  clock.advance(milliseconds(1000));
  EXPECT_EQ(host.terminated, 0);
}

TEST_F(Lifecycle, OnlyOneCheckIsPending) {
  idleNotResident();
  lifecycle.returnToBackground();
  clock.advance(milliseconds(300));
  lifecycle.returnToBackground();  // replaces the first: the quit moves 0.35 s on
  // The first check was due at 350 and the second is due at 300 + 350 = 650. At 649 a surviving
  // first check would already have counted a quit, and at 650 the count must be 1, not 2.
  clock.advance(milliseconds(349));
  EXPECT_EQ(host.terminated, 0);
  clock.advance(milliseconds(1));
  EXPECT_EQ(host.terminated, 1);
}

TEST_F(Lifecycle, AJobKeepsItAliveAndItsEndReturnsToTheBackground) {
  idleNotResident();
  {
    BackgroundJob job = lifecycle.beginBackgroundJob();
    // The decision reads the host's facts, not the lifecycle's counter; without this copy the
    // return below would schedule a check.
    host.facts.activeBackgroundJobs = lifecycle.activeBackgroundJobs();
    EXPECT_EQ(host.facts.activeBackgroundJobs, 1);
    lifecycle.returnToBackground();
    EXPECT_FALSE(lifecycle.idleExitPending());
    // The flow forgets to return to the background; the guard does it on every path.
  }
  EXPECT_EQ(lifecycle.activeBackgroundJobs(), 0);
  host.facts.activeBackgroundJobs = 0;
  // The guard's end defers the return to the background to the scheduler, and advancing by zero
  // runs it. The host's count has to be 0 by then, or the decision would be to stay.
  clock.advance(milliseconds(0));
  EXPECT_TRUE(lifecycle.idleExitPending());
  clock.advance(milliseconds(350));
  EXPECT_EQ(host.terminated, 1);
}

TEST_F(Lifecycle, JobGuardsCountOnceEach) {
  BackgroundJob a = lifecycle.beginBackgroundJob();
  BackgroundJob b = lifecycle.beginBackgroundJob();
  EXPECT_EQ(lifecycle.activeBackgroundJobs(), 2);
  BackgroundJob moved = std::move(a);
  EXPECT_FALSE(a.isHeld());
  EXPECT_EQ(lifecycle.activeBackgroundJobs(), 2);
  // Three releases take off one job: the first gives up the hold, the second finds none, and `a`
  // was emptied by the move. So 2 becomes 1.
  moved.release();
  moved.release();
  a.release();
  EXPECT_EQ(lifecycle.activeBackgroundJobs(), 1);
  b = lifecycle.beginBackgroundJob();  // assigning over a held guard ends it first
  EXPECT_EQ(lifecycle.activeBackgroundJobs(), 1);
  b.release();
  EXPECT_EQ(lifecycle.activeBackgroundJobs(), 0);
}

TEST_F(Lifecycle, AGuardOutlivingTheLifecycleDoesNothing) {
  BackgroundJob job;
  {
    AppLifecycle shortLived(host, clock);
    job = shortLived.beginBackgroundJob();
  }
  // The lifecycle is gone while the guard still holds its job. The host's default facts would
  // permit a quit, so a count of 0 shows that the release scheduled nothing.
  job.release();
  clock.advance(milliseconds(1000));
  EXPECT_EQ(host.terminated, 0);
}

TEST_F(Lifecycle, OwnedClipboardDelaysTheQuitUntilItIsTakenOver) {
  idleNotResident();
  host.keepClipboard = true;
  lifecycle.returnToBackground();
  clock.advance(milliseconds(350));
  EXPECT_EQ(host.terminated, 0);
  EXPECT_TRUE(lifecycle.waitingForClipboard());
  // Someone else copied: our content no longer needs us.
  host.keepClipboard = false;
  // The host's answer is changed before this call, so a check that asks again finds nothing left
  // to keep.
  lifecycle.clipboardReleased();
  clock.advance(milliseconds(350));
  EXPECT_EQ(host.terminated, 1);
}

TEST_F(Lifecycle, LastWindowClosedWaitsForTheClipboardToo) {
  idleNotResident();
  EXPECT_TRUE(lifecycle.shouldTerminateAfterLastWindowClosed());
  host.keepClipboard = true;
  // Asking is not a pure query: besides refusing, it puts the lifecycle into the waiting state
  // that clipboardReleased() ends.
  EXPECT_FALSE(lifecycle.shouldTerminateAfterLastWindowClosed());
  EXPECT_TRUE(lifecycle.waitingForClipboard());
}

TEST_F(Lifecycle, ResidentBecomesAccessoryWhenNothingIsOpen) {
  host.facts = {.resident = true, .hasOpenWindows = true};
  lifecycle.returnToBackground();
  EXPECT_EQ(host.policy, ActivationPolicy::regular);
  host.facts.hasOpenWindows = false;
  lifecycle.returnToBackground();
  EXPECT_EQ(host.policy, ActivationPolicy::accessory);
  // Set back by hand, because the accessory policy left by the previous step would let the last
  // check pass without any change.
  host.policy = ActivationPolicy::regular;
  EXPECT_FALSE(lifecycle.shouldTerminateAfterLastWindowClosed());
  EXPECT_EQ(host.policy, ActivationPolicy::accessory);
}

}  // namespace
}  // namespace quorvane
