#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quorvane::testing {

// The built `quorvane` (the sanitized one in the test build), started with the test's
// environment: use it with IsolatedEnvironment (a temp XDG_DATA_HOME) and SessionBus.
// Its stdout and stderr, the log included, go to a file the test can read while it runs.
class QuorvaneProcess {
 public:
  static std::filesystem::path binary();

  explicit QuorvaneProcess(std::vector<std::string> arguments = {});
  ~QuorvaneProcess();  // ends the process if it still runs
  QuorvaneProcess(const QuorvaneProcess&) = delete;
  QuorvaneProcess& operator=(const QuorvaneProcess&) = delete;

  int pid() const { return pid_; }
  std::string output() const;
  bool waitForOutput(std::string_view fragment, std::chrono::milliseconds timeout) const;
  // How often `fragment` appears in the output so far.
  std::size_t count(std::string_view fragment) const;

  // The exit status (128 + signal when killed), or nothing if it still runs at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  bool running();
  // SIGTERM, then SIGKILL after a grace period.
  void stop();

 private:
  TempDir dir_;
  int pid_ = -1;
  std::optional<int> status_;
};

// Runs `quorvane` with `arguments` to its end (killed at the deadline).
struct QuorvaneRun {
  std::optional<int> status;
  std::string output;
};
QuorvaneRun runQuorvane(std::vector<std::string> arguments, std::chrono::milliseconds timeout);

}  // namespace quorvane::testing
