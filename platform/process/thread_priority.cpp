#include "platform/process/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvane {

void lowerCurrentThreadPriority(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::utility: {
      // On Linux the nice value of a thread ID is that thread's alone. Never raised here.
      constexpr int kUtilityNice = 10;
      if (::getpriority(PRIO_PROCESS, ::gettid()) < kUtilityNice) {
        ::setpriority(PRIO_PROCESS, ::gettid(), kUtilityNice);
      }
      break;
    }
    case ThreadPriority::background: {
      const sched_param none{};
      ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none);
      break;
    }
  }
}

std::jthread startLowPriorityThread(ThreadPriority priority, std::function<void()> work) {
  return std::jthread([priority, work = std::move(work)] {
    lowerCurrentThreadPriority(priority);
    work();
  });
}

}  // namespace quorvane
