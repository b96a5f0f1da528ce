/*
 * Compares the scheduling seen inside a low-priority thread with the expected values, then checks
 * that the caller's own has not changed. current describes the thread that calls it, so it has to
 * be called from within the work.
 */
#include "platform/process/thread_priority.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvane {
namespace {

struct Scheduling {
  // Neither default is a valid value, so work that never ran cannot pass.
  int policy = -1;
  int nice = -100;
};

// Linux keeps the nice value per thread, hence the thread id; 0 stands for the calling thread.
Scheduling current() { return {::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, ::gettid())}; }

TEST(LowPriorityThread, RunsItsWorkLoweredAndLeavesTheCallerAlone) {
  const Scheduling caller = current();
  struct Case {
    ThreadPriority priority;
    int policy;
    int nice;
  };
  // A caller already at nice 15 expects 15, not 10: the thread is never raised above its caller.
  for (const Case c : {Case{ThreadPriority::utility, SCHED_OTHER, std::max(caller.nice, 10)},
                       Case{ThreadPriority::background, SCHED_IDLE, caller.nice}}) {
    Scheduling seen;
    startLowPriorityThread(c.priority, [&] { seen = current(); });  // joined at once
    EXPECT_EQ(seen.policy, c.policy);
    EXPECT_EQ(seen.nice, c.nice);
  }
  EXPECT_EQ(current().policy, caller.policy);
  EXPECT_EQ(current().nice, caller.nice);
}

}  // namespace
}  // namespace quorvane
