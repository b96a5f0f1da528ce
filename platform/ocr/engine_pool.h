#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ocr/tesseract_engine.h"

namespace quorvane::ocr {

// Engines of one language set, each on a worker thread of its own. Nothing runs until work
// comes: a worker and its engine start when a job finds no idle one (up to the pool's
// maximum), serve jobs while they come, and end after an idle time, the memory they held going
// back to the system with the last of them.
class EnginePool {
 public:
  using Job = std::function<void(TesseractEngine&)>;
  struct Settings {
    std::string languages = kDefaultLanguages;
    std::size_t maxEngines = 1;
    std::chrono::milliseconds idleRelease{std::chrono::seconds(60)};
  };

  // The process's pools. Five-language engines take about 145 MB each, English ones about
  // 15 MB, so the five-language pool is the smaller one: at most 4 of those and 6 English
  // engines (fewer on fewer cores), about 670 MB while a large page is read, none when idle.
  static EnginePool& shared();
  static EnginePool& latin();
  // Stops the process's pools, if they were made, before the process exits: an engine still
  // starting would otherwise meet the recognition library's own data already destroyed.
  static void stopShared();

  explicit EnginePool(Settings settings);
  ~EnginePool();
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  const std::string& languages() const { return settings_.languages; }
  std::size_t maxEngines() const { return settings_.maxEngines; }
  // Engines started or starting now.
  std::size_t engineCount() const;

  // Runs every job on some engine and returns once all have run; starts engines for them, at
  // most one per job. When an engine cannot start, the jobs waiting for it are not run and its
  // error is returned (the first one).
  std::expected<void, EngineError> runAll(std::vector<Job> jobs);
  // Starts engines in the background until `engines` are started or starting (within the
  // maximum), for work about to come; returns at once.
  void warm(std::size_t engines);
  // Ends every worker; queued jobs end with an error.
  void stop();

 private:
  struct Batch;
  struct Task {
    Job job;
    std::shared_ptr<Batch> batch;
  };
  struct Worker {
    std::jthread thread;
    bool finished = false;
  };
  void work(std::stop_token stop, std::list<Worker>::iterator self, std::unique_ptr<TesseractEngine> given);
  // Serves jobs with an engine started elsewhere, as one of the pool's own.
  void adopt(std::unique_ptr<TesseractEngine> engine);
  void startWorkersLocked(std::size_t wanted);
  void failQueuedLocked(const EngineError& error);

  const Settings settings_;
  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<Task> queue_;
  std::list<Worker> workers_;
  std::size_t running_ = 0;  // workers not finished
  std::size_t busy_ = 0;     // workers running a job
  std::size_t exiting_ = 0;  // workers ending their engine after their idle time
  bool stopped_ = false;
};

}  // namespace quorvane::ocr
