/*
 * Sends finished log lines to one process-wide sink, which can be swapped while the program runs.
 * Logger::writeLine fetches the sink through activeSink(), which creates the default one on first
 * need, and then writes without holding the lock. The default sink sends each line to syslog and
 * repeats those above debug level on standard error.
 */
#include "platform/log/logger.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace quorvane {
namespace {

int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
  }
  return LOG_INFO;
}

class DefaultSink final : public LogSink {
 public:
  // The views need not end in a null byte, so the syslog call passes each length explicitly.
  void write(LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view message) override {
    // No openlog(): inside the file manager the process's syslog identity is not ours to change.
    syslog(LOG_USER | syslogPriority(level), "[%.*s:%.*s] %.*s", int(subsystem.size()),
           subsystem.data(), int(category.size()), category.data(), int(message.size()),
           message.data());
    if (level == LogLevel::debug) return;
    std::string line;
    line.reserve(subsystem.size() + category.size() + message.size() + 16);
    line.append("[").append(subsystem).append(":").append(category).append("] ");
    line.append(logLevelName(level)).append(": ").append(message).append("\n");
    // One write() per line so concurrent threads never interleave inside a line.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
};

// This mutex guards the pointer in currentSink(), not the writes. Both are function statics, so
// they are ready even if something logs during static initialisation.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<LogSink>& currentSink() {
  static std::shared_ptr<LogSink> sink;
  return sink;
}

// Returns a shared copy, so a sink replaced by another thread lives until the write in progress is
// done.
std::shared_ptr<LogSink> activeSink() {
  std::lock_guard lock(sinkMutex());
  if (!currentSink()) currentSink() = std::make_shared<DefaultSink>();
  return currentSink();
}

}  // namespace

// Passing null brings the default sink back at the next line logged. The result is null if no sink
// was set or used before.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sinkMutex());
  auto previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "info";
}

namespace log_detail {
// Arguments are copied without being scanned, so a "{}" inside one stays. "{} of {}" with only "3"
// gives "3 of {}", and arguments beyond the placeholders are added at the end, each after a space.
std::string substitute(std::string_view format, const std::string* args, std::size_t count) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && next < count) {
      out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  for (; next < count; ++next) out.append(" ").append(args[next]);
  return out;
}
}  // namespace log_detail

// Threads may be inside the same sink's write() together, so a sink has to handle concurrent calls
// itself.
void Logger::writeLine(LogLevel level, const std::string& message) const {
  activeSink()->write(level, subsystem_, category_, message);
}

}  // namespace quorvane
