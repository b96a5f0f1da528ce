#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Quorvane/ui/scheduler.h"

namespace quorvane::testing {

// A scheduler on a fake clock: work runs only when the test advances time, in due order
// (ties in the order scheduled), including work scheduled while advancing.
class FakeScheduler final : public Scheduler {
 public:
  using Scheduler::after;

  void after(std::chrono::milliseconds delay, std::shared_ptr<WorkItem> item) override {
    pending_.push_back({now_ + delay, next_++, std::move(item)});
  }

  std::chrono::milliseconds now() const { return now_; }

  void advance(std::chrono::milliseconds by) {
    const auto until = now_ + by;
    for (;;) {
      auto it = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (it == pending_.end() || it->due > until) break;
      auto entry = std::move(*it);
      pending_.erase(it);
      now_ = std::max(now_, entry.due);
      entry.item->perform();
    }
    now_ = until;
  }

  // Work that is scheduled and not cancelled.
  std::size_t pendingCount() const {
    return std::count_if(pending_.begin(), pending_.end(),
                         [](const auto& e) { return !e.item->isCancelled(); });
  }

 private:
  struct Entry {
    std::chrono::milliseconds due;
    std::uint64_t seq;
    std::shared_ptr<WorkItem> item;
  };
  std::chrono::milliseconds now_{0};
  std::uint64_t next_ = 0;
  std::vector<Entry> pending_;
};

}  // namespace quorvane::testing
