#include "platform/ocr/engine_pool.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace quorvane::ocr {

struct EnginePool::Batch {
  std::mutex lock;
  std::condition_variable done;
  std::size_t remaining = 0;
  std::optional<EngineError> error;
};

namespace {
std::atomic<EnginePool*> sharedPool{nullptr};
}  // namespace

EnginePool& EnginePool::shared() {
  // Tesseract makes caches of its own, as statics, on its first start. Made here, before the
  // pool, they outlive it: at exit the pool's workers are joined before those caches go.
  static const bool engineStaticsMade = TesseractEngine::start("eng").has_value();
  (void)engineStaticsMade;
  static EnginePool pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 6));
  sharedPool.store(&pool, std::memory_order_release);
  return pool;
}

void EnginePool::stopShared() {
  if (EnginePool* pool = sharedPool.load(std::memory_order_acquire)) pool->stopWorkers();
}

EnginePool::EnginePool(std::size_t workers, std::string languages) : languages_(std::move(languages)) {
  workers = std::max<std::size_t>(workers, 1);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

EnginePool::~EnginePool() { stopWorkers(); }

void EnginePool::stopWorkers() {
  for (auto& worker : workers_) worker.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
  // Jobs nobody will run: their callers stop waiting.
  for (Task& task : queue_) {
    std::lock_guard guard(task.batch->lock);
    if (!task.batch->error) task.batch->error = EngineError{EngineErrorKind::recognitionFailed, "stopped"};
    if (--task.batch->remaining == 0) task.batch->done.notify_all();
  }
  queue_.clear();
}

void EnginePool::work(std::stop_token stop) {
  // The engine's inner loops would each fan out to OpenMP threads of their own; the pool is the
  // parallelism. (libgomp reads OMP_THREAD_LIMIT only when it loads, so the limit is set here.)
  omp_set_max_active_levels(0);
  omp_set_num_threads(1);
  std::unique_ptr<TesseractEngine> engine;
  bool warmFailed = false;
  while (true) {
    std::optional<Task> task;
    {
      std::unique_lock guard(lock_);
      const bool woke = wake_.wait(guard, stop, [&] {
        return !queue_.empty() || (warm_ && !engine && !warmFailed);
      });
      if (!woke) return;
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    std::optional<EngineError> failure;
    if (!engine) {
      auto started = TesseractEngine::start(languages_);
      if (started) {
        engine = std::move(*started);
      } else {
        failure = started.error();
        warmFailed = true;
      }
    }
    if (!task) continue;
    if (engine && task->job) task->job(*engine);
    std::lock_guard guard(task->batch->lock);
    if (failure && !task->batch->error) task->batch->error = std::move(failure);
    if (--task->batch->remaining == 0) task->batch->done.notify_all();
  }
}

std::expected<void, EngineError> EnginePool::runAll(std::vector<Job> jobs) {
  if (jobs.empty()) return {};
  auto batch = std::make_shared<Batch>();
  batch->remaining = jobs.size();
  {
    std::lock_guard guard(lock_);
    for (auto& job : jobs) queue_.push_back({std::move(job), batch});
  }
  wake_.notify_all();
  std::unique_lock guard(batch->lock);
  batch->done.wait(guard, [&] { return batch->remaining == 0; });
  if (batch->error) return std::unexpected(*batch->error);
  return {};
}

void EnginePool::prewarm() {
  {
    std::lock_guard guard(lock_);
    warm_ = true;
  }
  wake_.notify_all();
}

}  // namespace quorvane::ocr
