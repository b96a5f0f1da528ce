/*
 * Starts the built program with its output sent to a log file in a temporary folder, then follows
 * it through that file and through waitpid. waitForExit() is the one place that reaps the child
 * and stores its status; running() and stop() both go through it. The destructor stops the child
 * first, so the folder outlives it.
 */
#include "tests/support/quorvane_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorvane::testing {

std::filesystem::path QuorvaneProcess::binary() {
  const char* binaryDir = std::getenv("QUORVANE_BINARY_DIR");
  if (!binaryDir) throw std::runtime_error("QUORVANE_BINARY_DIR is not set");
  return std::filesystem::path(binaryDir) / "Quorvane/app/quorvane";
}

QuorvaneProcess::QuorvaneProcess(std::vector<std::string> arguments) {
  const std::string program = binary().string();
  const std::string logPath = (dir_.path() / "output.log").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the open above: stderr then shares that open file, and both streams land in one
  // log in the order written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A throw here skips the destructor, so no stop() runs for a child that never existed.
  if (spawned != 0) throw std::runtime_error("quorvane could not be started");
  pid_ = pid;
}

QuorvaneProcess::~QuorvaneProcess() { stop(); }

std::string QuorvaneProcess::output() const { return readFile(dir_.path() / "output.log"); }

bool QuorvaneProcess::waitForOutput(std::string_view fragment, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The output is looked at before the clock, so even a zero timeout gets one check.
  while (output().find(fragment) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::size_t QuorvaneProcess::count(std::string_view fragment) const {
  const std::string text = output();
  std::size_t n = 0;
  for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
  return n;
}

std::optional<int> QuorvaneProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A child can be reaped only once, so the first status is kept and later calls return it without
  // asking again.
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child ended by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

bool QuorvaneProcess::running() { return !waitForExit(std::chrono::milliseconds(0)); }

void QuorvaneProcess::stop() {
  if (pid_ <= 0 || !running()) return;
  ::kill(pid_, SIGTERM);
  if (!waitForExit(std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(10));
  }
}

QuorvaneRun runQuorvane(std::vector<std::string> arguments, std::chrono::milliseconds timeout) {
  QuorvaneProcess process(std::move(arguments));
  QuorvaneRun run;
  // Taken before stop(), so a run that outlasts the timeout keeps an empty status instead of 143
  // or 137. The output is read after stop(), when nothing more is added.
  run.status = process.waitForExit(timeout);
  process.stop();
  run.output = process.output();
  return run;
}

}  // namespace quorvane::testing
