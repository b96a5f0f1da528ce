#include "Quorvane/ui/qt_scheduler.h"

#include <QTimer>

namespace quorvane {

void QtScheduler::after(std::chrono::milliseconds delay, std::shared_ptr<WorkItem> item) {
  QTimer::singleShot(delay, &context_, [item = std::move(item)] { item->perform(); });
}

QtScheduler& QtScheduler::main() {
  // Never destroyed: a QObject must not outlive its application in static destruction.
  static auto* scheduler = new QtScheduler;
  return *scheduler;
}

}  // namespace quorvane
