#include "platform/ocr/engine_pool.h"

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/process/memory.h"

namespace quorvane::ocr {

struct EnginePool::Batch {
  std::mutex lock;
  std::condition_variable done;
  std::size_t remaining = 0;
  std::optional<EngineError> error;

  void finish(const std::optional<EngineError>& failure) {
    std::lock_guard guard(lock);
    if (failure && !error) error = failure;
    if (--remaining == 0) done.notify_all();
  }
};

namespace {

std::atomic<EnginePool*> sharedPool{nullptr};
std::atomic<EnginePool*> latinPool{nullptr};

std::size_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// glibc raises its trim and mmap thresholds as large blocks come and go (up to 32 and 64 MB),
// and malloc_trim does not shrink the top of a worker thread's arena: after the engines ended,
// tens of MB would stay resident in each worker's arena. Fixed thresholds keep what is free
// going back: blocks of 4 MB and more are mapped on their own, and an arena's free top is
// returned once it passes 1 MB.
void boundRetainedHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
  });
}

}  // namespace

EnginePool& EnginePool::latin() {
  // Tesseract makes caches of its own, as statics, on its first start. Made before the pools,
  // they outlive them: at exit the pools' workers are joined before those caches go. That
  // first engine is not wasted: it becomes the English pool's first.
  boundRetainedHeap();
  static std::expected<std::unique_ptr<TesseractEngine>, EngineError> first = TesseractEngine::start("eng");
  static EnginePool pool({.languages = "eng", .maxEngines = std::min<std::size_t>(cores(), 6)});
  static const bool adopted = [] {
    if (first && *first) pool.adopt(std::move(*first));
    return true;
  }();
  (void)adopted;
  latinPool.store(&pool, std::memory_order_release);
  return pool;
}

EnginePool& EnginePool::shared() {
  latin();
  static EnginePool pool({.languages = kDefaultLanguages, .maxEngines = std::min<std::size_t>(cores(), 4)});
  sharedPool.store(&pool, std::memory_order_release);
  return pool;
}

void EnginePool::stopShared() {
  for (auto* pool : {&sharedPool, &latinPool}) {
    if (EnginePool* p = pool->load(std::memory_order_acquire)) p->stop();
  }
}

EnginePool::EnginePool(Settings settings) : settings_(std::move(settings)) {}

EnginePool::~EnginePool() { stop(); }

std::size_t EnginePool::engineCount() const {
  std::lock_guard guard(lock_);
  return running_ - exiting_;
}

void EnginePool::stop() {
  std::list<Worker> workers;
  {
    std::lock_guard guard(lock_);
    stopped_ = true;
    workers.splice(workers.end(), workers_);
  }
  for (Worker& worker : workers) worker.thread.request_stop();
  wake_.notify_all();
  workers.clear();  // joins
  std::lock_guard guard(lock_);
  failQueuedLocked(EngineError{EngineErrorKind::recognitionFailed, "stopped"});
}

void EnginePool::failQueuedLocked(const EngineError& error) {
  for (Task& task : queue_) task.batch->finish(error);
  queue_.clear();
}

void EnginePool::startWorkersLocked(std::size_t wanted) {
  // Workers that ended after their idle time have left their loop; joining them is quick.
  workers_.remove_if([](const Worker& worker) { return worker.finished; });
  wanted = std::min(wanted, settings_.maxEngines);
  // Engines still ending count for nothing: their memory is on its way out.
  while (running_ - exiting_ < wanted) {
    workers_.emplace_back();
    auto self = std::prev(workers_.end());
    ++running_;
    self->thread = std::jthread([this, self](std::stop_token stop) { work(stop, self, nullptr); });
  }
}

void EnginePool::adopt(std::unique_ptr<TesseractEngine> engine) {
  std::lock_guard guard(lock_);
  if (stopped_ || running_ - exiting_ >= settings_.maxEngines) return;
  workers_.emplace_back();
  auto self = std::prev(workers_.end());
  ++running_;
  self->thread = std::jthread(
      [this, self, engine = std::move(engine)](std::stop_token stop) mutable { work(stop, self, std::move(engine)); });
}

void EnginePool::work(std::stop_token stop, std::list<Worker>::iterator self,
                      std::unique_ptr<TesseractEngine> given) {
  // The engine's inner loops would each fan out to OpenMP threads of their own; the pool is the
  // parallelism. (libgomp reads OMP_THREAD_LIMIT only when it loads, so the limit is set here.)
  omp_set_max_active_levels(0);
  omp_set_num_threads(1);
  std::expected<std::unique_ptr<TesseractEngine>, EngineError> started =
      given ? std::move(given) : TesseractEngine::start(settings_.languages);
  std::unique_lock guard(lock_);
  if (!started) {
    // Every engine of the pool would fail alike: the work waiting for them ends now.
    failQueuedLocked(started.error());
    --running_;
    self->finished = true;
    return;
  }
  std::unique_ptr<TesseractEngine> engine = std::move(*started);
  while (true) {
    const bool hasWork = wake_.wait_for(guard, stop, settings_.idleRelease, [&] { return !queue_.empty(); });
    if (!hasWork) break;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    guard.unlock();
    if (task.job) task.job(*engine);
    task.batch->finish(std::nullopt);
    guard.lock();
    --busy_;
  }
  // Idle (or stopped): the engine goes, and with the last one its memory goes back, once
  // every engine of the pool has really been freed.
  ++exiting_;
  guard.unlock();
  engine.reset();
  guard.lock();
  --exiting_;
  const bool last = --running_ == 0;
  self->finished = true;
  guard.unlock();
  if (last) {
    TesseractEngine::releaseUnusedDictionaries();
    returnFreedMemory();
  }
}

std::expected<void, EngineError> EnginePool::runAll(std::vector<Job> jobs) {
  if (jobs.empty()) return {};
  auto batch = std::make_shared<Batch>();
  batch->remaining = jobs.size();
  {
    std::lock_guard guard(lock_);
    if (stopped_) return std::unexpected(EngineError{EngineErrorKind::recognitionFailed, "stopped"});
    for (auto& job : jobs) queue_.push_back({std::move(job), batch});
    // Idle workers and those still starting take queued jobs soon; busy and ending ones do not.
    const std::size_t live = running_ - exiting_;
    const std::size_t available = live - busy_;
    startWorkersLocked(live + (queue_.size() > available ? queue_.size() - available : 0));
  }
  wake_.notify_all();
  std::unique_lock guard(batch->lock);
  batch->done.wait(guard, [&] { return batch->remaining == 0; });
  if (batch->error) return std::unexpected(*batch->error);
  return {};
}

void EnginePool::warm(std::size_t engines) {
  std::lock_guard guard(lock_);
  if (stopped_) return;
  startWorkersLocked(engines);
}

}  // namespace quorvane::ocr
