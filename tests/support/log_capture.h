#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/logger.h"

namespace quorvane::testing {

struct CapturedLine {
  LogLevel level;
  std::string subsystem;
  std::string category;
  std::string message;
};

// Collects every log line of the process while it exists.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  std::vector<CapturedLine> lines() const;
  bool contains(std::string_view fragment) const;
  // The whole log as one text, for asserting that something never appears.
  std::string text() const;
  // Forgets what was collected so far.
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<LogSink> previous_;
};

}  // namespace quorvane::testing
