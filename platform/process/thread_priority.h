#pragma once

#include <functional>
#include <thread>

namespace quorvane {

enum class ThreadPriority {
  utility,     // work the user did not ask for but will use soon
  background,  // runs only when nothing else wants the processor
};

// Lowers the calling thread's scheduling. An unprivileged thread cannot raise it again, so
// this is only for a thread that ends with its task, never a shared pool thread.
void lowerCurrentThreadPriority(ThreadPriority priority);

// Runs `work` on a new thread at `priority`; the returned thread joins when destroyed.
std::jthread startLowPriorityThread(ThreadPriority priority, std::function<void()> work);

}  // namespace quorvane
