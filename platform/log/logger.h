#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvane {

enum class LogLevel { debug, info, notice, error, fault };

// A string argument must say whether it may appear in the log. Private values print
// as "<private>", so a path, a URL or a token can never leak through a log line.
struct Public {
  std::string value;
  explicit Public(std::string_view v) : value(v) {}
};
struct Private {
  explicit Private(std::string_view) {}
};

// Where formatted lines go. The default writes to syslog and stderr; tests swap in their own.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                     std::string_view message) = 0;
};

// Installs a sink for the whole process and returns the previous one (null = default).
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

namespace log_detail {
inline std::string render(const Public& p) { return p.value; }
inline std::string render(const Private&) { return "<private>"; }
template <typename T>
  requires(std::integral<T> || std::floating_point<T>)
std::string render(T v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else {
    return std::to_string(v);
  }
}
// Replaces each "{}" in order; extra arguments are appended, missing ones leave "{}".
std::string substitute(std::string_view format, const std::string* args, std::size_t count);
}  // namespace log_detail

template <typename T>
concept Loggable = requires(const T& v) {
  { log_detail::render(v) } -> std::same_as<std::string>;
};

class Logger {
 public:
  Logger(std::string subsystem, std::string category)
      : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

  template <Loggable... Args>
  void log(LogLevel level, std::string_view format, const Args&... args) const {
    if constexpr (sizeof...(Args) == 0) {
      writeLine(level, std::string(format));
    } else {
      const std::string rendered[] = {log_detail::render(args)...};
      writeLine(level, log_detail::substitute(format, rendered, sizeof...(Args)));
    }
  }
  template <Loggable... Args>
  void debug(std::string_view format, const Args&... args) const {
    log(LogLevel::debug, format, args...);
  }
  template <Loggable... Args>
  void info(std::string_view format, const Args&... args) const {
    log(LogLevel::info, format, args...);
  }
  template <Loggable... Args>
  void notice(std::string_view format, const Args&... args) const {
    log(LogLevel::notice, format, args...);
  }
  template <Loggable... Args>
  void error(std::string_view format, const Args&... args) const {
    log(LogLevel::error, format, args...);
  }
  template <Loggable... Args>
  void fault(std::string_view format, const Args&... args) const {
    log(LogLevel::fault, format, args...);
  }

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  // Not "emit": Qt defines that word as a macro.
  void writeLine(LogLevel level, const std::string& message) const;

  std::string subsystem_;
  std::string category_;
};

std::string_view logLevelName(LogLevel level);

}  // namespace quorvane
