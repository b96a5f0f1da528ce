/*
 * Runs short shell scripts through ChildProcess and checks its pipes, environment, status, start
 * errors and the ways a running child is ended. startShell wraps a script in /bin/sh, and readAll
 * drains one of the pipes until the far end is closed. A status is a plain number, either the exit
 * code or the signal's number.
 */
#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <filesystem>

#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads to the end of the stream. It works on a non-blocking descriptor too: EAGAIN goes back to
// the poll, while another error ends the read with what has arrived so far.
std::string readAll(UniqueFD& fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{fd.get(), POLLIN, 0};
    ::poll(&p, 1, 5000);
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      return out;
    }
  }
}

ChildProcess startShell(const std::string& script, ChildProcessOptions options = {}) {
  auto child = ChildProcess::start("/bin/sh", {"sh", "-c", script}, options);
  EXPECT_TRUE(child) << child.error().message();
  return std::move(*child);
}

TEST(ChildProcess, PipesEnvironmentAndFolder) {
  testing::TempDir dir;
  ChildProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment = std::vector<std::string>{"ONLY=this"};
  options.pipeStandardInput = true;
  // ONLY is the whole environment, so $HOME expands to nothing and the line comes out as "this|".
  ChildProcess child = startShell("cat; pwd; echo \"$ONLY|$HOME\"; echo err >&2", options);
  ASSERT_EQ(::write(child.standardInput().get(), "in\n", 3), 3);
  // cat ends at end of file. With our end still open the script would never reach pwd, and readAll
  // below would not return.
  child.standardInput().reset();
  EXPECT_EQ(readAll(child.standardOutput()), "in\n" + dir.path().string() + "\nthis|\n");
  EXPECT_EQ(readAll(child.standardError()), "err\n");
  EXPECT_EQ(child.waitFor(5s), 0);
}

TEST(ChildProcess, StatusIsTheExitCodeOrTheSignal) {
  EXPECT_EQ(startShell("exit 7").waitFor(5s), 7);
  // The shell signals itself, and the status is the bare signal number, not the 128 + 15 a shell
  // would report.
  EXPECT_EQ(startShell("kill -TERM $$").waitFor(5s), SIGTERM);
  ChildProcess sleeper = startShell("sleep 30");
  EXPECT_EQ(sleeper.waitFor(50ms), std::nullopt);
  EXPECT_EQ(sleeper.terminate(1s), SIGTERM);
  // The status can still be asked for after terminate has collected it.
  EXPECT_EQ(sleeper.tryWait(), SIGTERM);
}

TEST(ChildProcess, AProgramThatCannotStartIsTheError) {
  auto missing = ChildProcess::start("/nonexistent/tool", {"tool"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  // A bare name is refused, although a search of PATH would find sh.
  auto relative = ChildProcess::start("sh", {"sh"});
  EXPECT_FALSE(relative);
}

TEST(ChildProcess, TerminateEndsTheWholeGroupEvenWhenTermIsIgnored) {
  testing::TempDir dir;
  const std::string pidFile = (dir / "pid").string();
  ChildProcessOptions quiet;
  quiet.pipeStandardOutput = false;
  // An ignored signal stays ignored in the processes a shell starts, so TERM ends neither the
  // shell nor its sleep. $! is the pid of the sleep, which has to go along with the shell.
  ChildProcess child = startShell("trap '' TERM; sleep 60 & echo $! > " + pidFile + "; wait", quiet);
  for (int i = 0; i < 200 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(50ms);  // the file is complete
  const pid_t grandchild = std::stoi(testing::readFile(pidFile));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(child.terminate(200ms), SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(testing::endsSoon(grandchild));
}

TEST(ChildProcess, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    ChildProcess child = startShell("sleep 60");
    // Copied out because the child object is gone by the time of the check.
    pid = child.pid();
  }
  EXPECT_TRUE(testing::endsSoon(pid));
}

}  // namespace
}  // namespace quorvane
