#pragma once

#include <QObject>

#include "Quorvane/ui/scheduler.h"

namespace quorvane {

// Scheduler on the Qt event loop of the thread that owns it. Pending work dies with it.
class QtScheduler final : public Scheduler {
 public:
  using Scheduler::after;
  void after(std::chrono::milliseconds delay, std::shared_ptr<WorkItem> item) override;

  // The scheduler of the GUI thread.
  static QtScheduler& main();

 private:
  QObject context_;
};

}  // namespace quorvane
