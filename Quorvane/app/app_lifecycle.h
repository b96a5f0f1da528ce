#pragma once

#include <chrono>
#include <memory>

#include "Quorvane/ui/activation.h"
#include "Quorvane/ui/scheduler.h"
#include "shared/preferences.h"

namespace quorvane {

// A resident application keeps running when nothing is open.
bool isResident(const QuorvanePreferences& preferences);

// What the background rules look at, read fresh at every decision.
struct BackgroundFacts {
  bool resident = false;
  // The preferences window visible, any feature window in the controller lists, a capture on
  // screen, or a modal dialog running (an alert must never be pulled away by an idle exit).
  bool hasOpenWindows = false;
  int activeBackgroundJobs = 0;
  bool toastVisible = false;
};

enum class BackgroundDecision {
  becomeAccessory,    // resident, nothing open
  stay,               // something keeps us in the foreground, or a job or toast will call again
  scheduleIdleCheck,  // not resident and idle: check again shortly, then quit
};
BackgroundDecision decideReturnToBackground(const BackgroundFacts& facts);

// The idle check re-evaluates everything: only a non-resident, idle application quits.
bool idleExitAllowed(const BackgroundFacts& facts);

struct LastWindowDecision {
  bool becomeAccessory = false;
  bool terminate = false;
};
LastWindowDecision decideLastWindowClosed(const BackgroundFacts& facts);

enum class LaunchPresentation { nothing, returnToBackground, showPreferences };
// A launch that is not the user's (login, or started by the bus for a request) shows nothing.
LaunchPresentation decideLaunchPresentation(bool receivedURLRequest, bool quietLaunch);

// What the lifecycle needs from the application around it.
class LifecycleHost {
 public:
  virtual ~LifecycleHost() = default;
  virtual BackgroundFacts backgroundFacts() = 0;
  virtual void setActivationPolicy(ActivationPolicy policy) = 0;
  virtual void showPreferences() = 0;
  // True while the application owns clipboard content that nobody would keep after it quits.
  virtual bool clipboardNeedsKeeping() = 0;
  virtual void terminate() = 0;
};

class AppLifecycle;

// One unit of the background-job count, held by a long flow from its start to its end. Released
// on every path, the count can neither leak nor go below zero; the last release returns the
// application to the background.
class BackgroundJob {
 public:
  BackgroundJob() = default;
  BackgroundJob(BackgroundJob&& other) noexcept;
  BackgroundJob& operator=(BackgroundJob&& other) noexcept;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  ~BackgroundJob();

  // Ends the job now instead of at destruction.
  void release();
  bool isHeld() const { return !counter_.expired(); }

 private:
  friend class AppLifecycle;
  struct Counter;
  explicit BackgroundJob(std::weak_ptr<Counter> counter) : counter_(std::move(counter)) {}
  std::weak_ptr<Counter> counter_;
};

// Activation policy, the idle exit and the launch presentation: every timed decision of the
// application's life, on the main thread.
class AppLifecycle {
 public:
  static constexpr std::chrono::milliseconds kLaunchPresentationDelay{150};
  static constexpr std::chrono::milliseconds kIdleCheckDelay{350};

  AppLifecycle(LifecycleHost& host, Scheduler& scheduler);
  ~AppLifecycle();
  AppLifecycle(const AppLifecycle&) = delete;
  AppLifecycle& operator=(const AppLifecycle&) = delete;

  bool receivedURLRequest() const { return receivedURLRequest_; }
  bool launchedAsLoginItem() const { return launchedAsLoginItem_; }
  void setLaunchedAsLoginItem(bool value) { launchedAsLoginItem_ = value; }
  // Started by the session bus for a request that is already on its way.
  void setLaunchedForRequest(bool value) { launchedForRequest_ = value; }

  int activeBackgroundJobs() const;
  BackgroundJob beginBackgroundJob();

  bool idleExitPending() const;
  bool waitingForClipboard() const { return waitingForClipboard_; }

  // The launch presentation, 0.15 s after start-up.
  void scheduleLaunchPresentation();
  // The action-URL door: from now on the launch presentation shows nothing.
  void noteURLRequest();
  void cancelIdleExit();
  void returnToBackground();
  void idleExitCheck();
  // The last visible window closed; true when the application should quit now.
  bool shouldTerminateAfterLastWindowClosed();
  // The user opened the application again while it runs.
  void reopen(bool hasVisibleWindows);
  // The clipboard content we held has been taken over (or replaced by someone else).
  void clipboardReleased();

 private:
  void jobEnded();

  LifecycleHost& host_;
  Scheduler& scheduler_;
  bool receivedURLRequest_ = false;
  bool launchedAsLoginItem_ = false;
  bool launchedForRequest_ = false;
  bool waitingForClipboard_ = false;
  std::shared_ptr<BackgroundJob::Counter> jobs_;
  std::shared_ptr<WorkItem> idleExitWorkItem_;
  std::shared_ptr<bool> alive_;
};

}  // namespace quorvane
