#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process/unique_fd.h"

namespace quorvane {

struct ChildProcessOptions {
  // The program's working folder; empty keeps ours.
  std::filesystem::path workingDirectory;
  // The whole environment as "NAME=value" entries; none passes ours on.
  std::optional<std::vector<std::string>> environment;
  // A pipe we write the program's standard input to; otherwise it reads /dev/null.
  bool pipeStandardInput = false;
  // Pipes we read; otherwise that stream goes to /dev/null.
  bool pipeStandardOutput = true;
  bool pipeStandardError = true;
  // A session of its own (no controlling terminal) instead of only a process group of its own.
  bool newSession = false;
  // Killed by the kernel when the thread that started it ends, the process included (killed,
  // crashed or quit): keep this thread until the program has been waited for.
  bool dieWithParent = false;
};

// A program we started and wait for. Never through a shell: every element of argv is one
// argument. It leads a process group of its own (killed as a whole), runs with default signal
// handling and inherits none of our descriptors but the pipes. Our ends of the pipes are
// close-on-exec and non-blocking.
class ChildProcess {
 public:
  static std::expected<ChildProcess, std::error_code> start(
      const std::filesystem::path& program, const std::vector<std::string>& argv,
      const ChildProcessOptions& options = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed with its group and reaped.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  UniqueFD& standardInput() { return stdin_; }
  UniqueFD& standardOutput() { return stdout_; }
  UniqueFD& standardError() { return stderr_; }
  // Readable once the program has ended (a pidfd); -1 where the kernel has none.
  int exitNotifier() const { return pidfd_.get(); }

  // The termination status once the program has ended: its exit code, or the number of the
  // signal that ended it. Reaps it; later calls return the same value.
  std::optional<int> tryWait();
  // Waits up to `timeout` for the program to end.
  std::optional<int> waitFor(std::chrono::milliseconds timeout);
  // Sends `signal` to the program's whole process group.
  void signalGroup(int signal) const;
  // SIGTERM to the group, SIGKILL after `grace` if the program has not ended; reaps it.
  int terminate(std::chrono::milliseconds grace);

 private:
  ChildProcess() = default;
  void release();

  pid_t pid_ = -1;
  std::optional<int> status_;
  UniqueFD pidfd_;
  UniqueFD stdin_, stdout_, stderr_;
};

}  // namespace quorvane
