/*
 * Puts a sink of its own in place of the process's log sink and keeps a copy of each line written
 * until the capture ends. Writers and readers meet under the sink's mutex.
 */
#include "tests/support/log_capture.h"

namespace quorvane::testing {

class LogCapture::Sink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view message) override {
    std::lock_guard lock(mutex);
    lines.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
  }
  mutable std::mutex mutex;
  std::vector<CapturedLine> lines;
};

// The replaced sink is kept and put back on destruction, so nested captures must end in reverse
// order.
LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { previous_ = setLogSink(sink_); }
LogCapture::~LogCapture() { setLogSink(previous_); }

std::vector<CapturedLine> LogCapture::lines() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
  return text().find(fragment) != std::string::npos;
}

void LogCapture::clear() {
  std::lock_guard lock(sink_->mutex);
  sink_->lines.clear();
}

std::string LogCapture::text() const {
  std::string out;
  // Only messages go in, so contains() never matches a subsystem or category.
  for (const auto& line : lines()) out.append(line.message).append("\n");
  return out;
}

}  // namespace quorvane::testing
