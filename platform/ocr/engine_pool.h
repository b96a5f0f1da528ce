#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ocr/tesseract_engine.h"

namespace quorvane::ocr {

// A few worker threads, each with an engine of its own started on its first job (starting one
// costs far more than a recognition, so engines are kept for the life of the pool). Jobs from
// any thread are spread over the workers.
class EnginePool {
 public:
  using Job = std::function<void(TesseractEngine&)>;

  // The process's pool: one worker per core, at most six.
  static EnginePool& shared();
  // Stops and joins the process's pool, if it was made, before the process exits: an engine
  // still starting would otherwise meet the recognition library's own data already destroyed.
  static void stopShared();

  explicit EnginePool(std::size_t workers, std::string languages = kDefaultLanguages);
  ~EnginePool();
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  std::size_t workerCount() const { return workers_.size(); }

  // Runs every job on some worker's engine and returns once all have run. When an engine cannot
  // start, the jobs it would have run are not run and its error is returned (the first one).
  std::expected<void, EngineError> runAll(std::vector<Job> jobs);
  // Has every worker start its engine now, in the background; returns at once.
  void prewarm();

 private:
  struct Batch;
  struct Task {
    Job job;
    std::shared_ptr<Batch> batch;
  };
  void work(std::stop_token stop);
  void stopWorkers();

  std::string languages_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<Task> queue_;
  bool warm_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace quorvane::ocr
