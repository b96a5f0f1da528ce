/*
 * Decides when the application drops to the background, keeps running or quits. The free functions
 * are pure rules over a snapshot of facts; the AppLifecycle methods fetch that snapshot from the
 * host, apply a rule and act on the answer. Background jobs share one counter, and the release
 * that brings it to zero queues another pass through the rules. Queued callbacks hold alive_
 * weakly, so one that fires after destruction does nothing.
 */
#include "Quorvane/app/app_lifecycle.h"

#include <functional>

#include "shared/app_logger.h"

namespace quorvane {

bool isResident(const QuorvanePreferences& p) {
  return p.menuBarResident || p.enableCaptureHotkeys || p.enableWindowHotkeys;
}

BackgroundDecision decideReturnToBackground(const BackgroundFacts& f) {
  if (f.resident) return f.hasOpenWindows ? BackgroundDecision::stay : BackgroundDecision::becomeAccessory;
  if (f.hasOpenWindows || f.activeBackgroundJobs != 0 || f.toastVisible) return BackgroundDecision::stay;
  return BackgroundDecision::scheduleIdleCheck;
}

bool idleExitAllowed(const BackgroundFacts& f) {
  return decideReturnToBackground(f) == BackgroundDecision::scheduleIdleCheck;
}

LastWindowDecision decideLastWindowClosed(const BackgroundFacts& f) {
  // Open windows are not consulted for a resident application, since it keeps running either way.
  if (f.resident) return {.becomeAccessory = true, .terminate = false};
  if (f.toastVisible || f.activeBackgroundJobs != 0) return {};
  return {.becomeAccessory = false, .terminate = !f.hasOpenWindows};
}

LaunchPresentation decideLaunchPresentation(bool receivedURLRequest, bool quietLaunch) {
  // A URL request outranks a quiet launch: with both true the answer is nothing, so the launch
  // itself starts no idle check.
  if (receivedURLRequest) return LaunchPresentation::nothing;
  if (quietLaunch) return LaunchPresentation::returnToBackground;
  return LaunchPresentation::showPreferences;
}

struct BackgroundJob::Counter {
  int count = 0;
  std::function<void()> onLastRelease;
};

BackgroundJob::BackgroundJob(BackgroundJob&& other) noexcept
    : counter_(std::exchange(other.counter_, {})) {}

BackgroundJob& BackgroundJob::operator=(BackgroundJob&& other) noexcept {
  if (this != &other) {
    // Ends the job held so far, after the new one was already counted: assigning
    // beginBackgroundJob() over the only held job takes the count 1, 2, 1 and does not reach the
    // zero that fires onLastRelease.
    release();
    counter_ = std::exchange(other.counter_, {});
  }
  return *this;
}

BackgroundJob::~BackgroundJob() { release(); }

void BackgroundJob::release() {
  // Emptying counter_ first makes a second release, or the destructor after it, a no-op. The lock
  // fails once the AppLifecycle is gone, so a job may outlive it.
  auto counter = std::exchange(counter_, {}).lock();
  if (!counter || counter->count <= 0) return;
  if (--counter->count == 0 && counter->onLastRelease) counter->onLastRelease();
}

AppLifecycle::AppLifecycle(LifecycleHost& host, Scheduler& scheduler)
    : host_(host),
      scheduler_(scheduler),
      jobs_(std::make_shared<BackgroundJob::Counter>()),
      alive_(std::make_shared<bool>(true)) {
  jobs_->onLastRelease = [this] { jobEnded(); };
}

AppLifecycle::~AppLifecycle() {
  if (idleExitWorkItem_) idleExitWorkItem_->cancel();
}

int AppLifecycle::activeBackgroundJobs() const { return jobs_->count; }

BackgroundJob AppLifecycle::beginBackgroundJob() {
  ++jobs_->count;
  return BackgroundJob(jobs_);
}

void AppLifecycle::jobEnded() {
  // Deferred: a guard may be released deep inside a flow that is about to show its result.
  std::weak_ptr<bool> alive = alive_;
  scheduler_.after(std::chrono::milliseconds(0), [this, alive] {
    if (alive.lock()) returnToBackground();
  });
}

bool AppLifecycle::idleExitPending() const {
  return idleExitWorkItem_ && !idleExitWorkItem_->isCancelled();
}

void AppLifecycle::scheduleLaunchPresentation() {
  std::weak_ptr<bool> alive = alive_;
  // The flags are read when the delay ends, so a URL request noted within those 150 ms still keeps
  // the preferences closed.
  scheduler_.after(kLaunchPresentationDelay, [this, alive] {
    if (!alive.lock()) return;
    switch (decideLaunchPresentation(receivedURLRequest_, launchedAsLoginItem_ || launchedForRequest_)) {
      case LaunchPresentation::nothing: break;
      case LaunchPresentation::returnToBackground: returnToBackground(); break;
      case LaunchPresentation::showPreferences: host_.showPreferences(); break;
    }
  });
}

void AppLifecycle::noteURLRequest() {
  receivedURLRequest_ = true;
  cancelIdleExit();
}

void AppLifecycle::cancelIdleExit() {
  if (idleExitWorkItem_) idleExitWorkItem_->cancel();
}

void AppLifecycle::returnToBackground() {
  // Leaves at most one check armed: another call restarts the 350 ms.
  cancelIdleExit();
  appLogger().debug("Returning to the background");
  switch (decideReturnToBackground(host_.backgroundFacts())) {
    case BackgroundDecision::becomeAccessory: host_.setActivationPolicy(ActivationPolicy::accessory); break;
    case BackgroundDecision::stay: break;
    case BackgroundDecision::scheduleIdleCheck: {
      std::weak_ptr<bool> alive = alive_;
      idleExitWorkItem_ = scheduler_.after(kIdleCheckDelay, [this, alive] {
        if (alive.lock()) idleExitCheck();
      });
      break;
    }
  }
}

void AppLifecycle::idleExitCheck() {
  if (!idleExitAllowed(host_.backgroundFacts())) return;
  if (host_.clipboardNeedsKeeping()) {
    // Quitting now would empty the clipboard the user just filled.
    if (!waitingForClipboard_) appLogger().notice("Staying until the clipboard content is taken over");
    waitingForClipboard_ = true;
    // No new check is armed here; clipboardReleased() picks up from this point.
    return;
  }
  appLogger().info("Nothing left open; quitting");
  host_.terminate();
}

bool AppLifecycle::shouldTerminateAfterLastWindowClosed() {
  const auto decision = decideLastWindowClosed(host_.backgroundFacts());
  if (decision.becomeAccessory) host_.setActivationPolicy(ActivationPolicy::accessory);
  if (decision.terminate && host_.clipboardNeedsKeeping()) {
    waitingForClipboard_ = true;
    return false;
  }
  return decision.terminate;
}

void AppLifecycle::reopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows) host_.showPreferences();
}

void AppLifecycle::clipboardReleased() {
  if (!waitingForClipboard_) return;
  // Cleared before the rules run again. The application then goes through a full idle check
  // instead of quitting at once, since a window may have opened during the wait.
  waitingForClipboard_ = false;
  returnToBackground();
}

}  // namespace quorvane
