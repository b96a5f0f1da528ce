#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace quorvane {

// A block that runs at most once and can be cancelled before it runs, like a dispatch work item.
class WorkItem {
 public:
  explicit WorkItem(std::function<void()> block) : block_(std::move(block)) {}

  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

  void perform() {
    if (cancelled_ || !block_) return;
    auto block = std::move(block_);
    block_ = nullptr;
    block();
  }

 private:
  std::function<void()> block_;
  bool cancelled_ = false;
};

// Runs work on the main loop after a delay. The application uses Qt timers; tests drive a fake
// clock, so every timed decision can be checked without waiting.
class Scheduler {
 public:
  virtual ~Scheduler() = default;

  virtual void after(std::chrono::milliseconds delay, std::shared_ptr<WorkItem> item) = 0;

  std::shared_ptr<WorkItem> after(std::chrono::milliseconds delay, std::function<void()> block) {
    auto item = std::make_shared<WorkItem>(std::move(block));
    after(delay, item);
    return item;
  }
};

}  // namespace quorvane
