/*
 * Drives HelperProcess with shell scripts in the role of the helper. A request starts the process
 * if none is running; it ends after its idle time unless a hold keeps it, and the next request
 * starts another. call waits for the answer, while post takes none. The tests read the pid while
 * the helper lives, to tell one process from the next and to see that it has really ended.
 */
#include "platform/process/helper_process.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A helper that is only a shell script: `cat` answers every request with itself.
HelperProcess::Settings shell(std::string script, std::chrono::milliseconds idleExit = 60s) {
  // The arguments leave out the program's own name, unlike those given to ChildProcess::start.
  return {.program = "/bin/sh", .arguments = {"-c", std::move(script)}, .idleExit = idleExit};
}

TEST(HelperProcess, AnswersRequestsFromManyThreadsAndEndsWhenIdle) {
  HelperProcess helper(shell("exec cat", 300ms));
  std::vector<std::future<std::expected<HelperMessage, std::string>>> answers;
  for (std::uint32_t i = 0; i < 8; ++i) {
    answers.push_back(std::async(std::launch::async, [&helper, i] {
      // Payloads run from 0 to 700,000 bytes, so both an empty one and ones larger than a pipe
      // holds are sent. Each has its own letter, which would expose an answer given to the wrong
      // caller.
      return helper.call(i, std::string(i * 100000, char('a' + i)));
    }));
  }
  for (std::uint32_t i = 0; i < 8; ++i) {
    auto answer = answers[i].get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->kind, i);
    EXPECT_EQ(answer->payload, std::string(i * 100000, char('a' + i)));
  }
  const auto first = helper.pid();
  ASSERT_TRUE(first);
  EXPECT_TRUE(testing::endsSoon(*first));
  EXPECT_FALSE(helper.pid());
  // The next request starts a new one.
  ASSERT_TRUE(helper.call(1, "again"));
  ASSERT_TRUE(helper.pid());
  EXPECT_NE(*helper.pid(), *first);
}

TEST(HelperProcess, AHelperThatFailsIsTheRequestsError) {
  struct Case {
    const char* script;
    const char* why;
  };
  // The second script goes on reading after its bad header, so the request itself is taken and the
  // answer is the only thing wrong.
  const Case cases[] = {
      {"head -c 10 >/dev/null; exit 3", "ended unexpectedly"},
      // A header announcing a frame of 2^64 - 1 bytes.
      {"head -c 24 /dev/zero | tr '\\0' '\\377'; exec cat >/dev/null", "sent something that is not an answer"},
  };
  for (const auto& c : cases) {
    HelperProcess helper(shell(c.script));
    auto answer = helper.call(1, "request");
    ASSERT_FALSE(answer) << c.script;
    EXPECT_EQ(answer.error(), c.why);
  }
}

TEST(HelperProcess, TheRequestAfterAHelperRefusedItsInputGoesToANewOne) {
  testing::TempDir dir;
  // The first one reads a little, then closes its input but not its output: only the refused
  // write tells that it is gone.
  const std::string started = (dir / "started").string();
  // The file tells the runs apart: the first finds none and creates it, a later one finds it and
  // echoes. It is created after the input is closed, so once it exists the next write is bound to
  // be refused.
  HelperProcess helper(shell("if [ -e '" + started + "' ]; then exec cat; fi; " +
                             "head -c 1 >/dev/null; exec 0<&-; : > '" + started + "'; exec sleep 600"));
  // Starts the first helper without waiting for an answer, which it never gives.
  ASSERT_TRUE(helper.post(1, "start"));
  for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(std::filesystem::exists(started));
  EXPECT_FALSE(helper.call(1, "refused"));
  auto answer = helper.call(2, "again");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->payload, "again");
}

TEST(HelperProcess, AHelperThatHangsIsKilledAndTheRequestFails) {
  HelperProcess helper(shell("exec sleep 600"));
  const auto started = Clock::now();
  auto answer = std::async(std::launch::async, [&] {
    // Larger than a pipe holds: the request's writer is stuck as well until the helper goes.
    const std::string request(4 << 20, 'x');
    return helper.call(1, std::vector{std::string_view(request)}, 300ms);
  });
  // The pid can be read only while the helper runs, and the call gives up after 300 ms, so this
  // polls in short steps.
  for (int i = 0; i < 200 && !helper.pid(); ++i) std::this_thread::sleep_for(10ms);
  const auto pid = helper.pid();
  ASSERT_TRUE(pid);
  auto failed = answer.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "did not answer in time");
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_TRUE(testing::endsSoon(*pid));
}

TEST(HelperProcess, StoppingEndsAHelperThatDoesNotEndByItselfAndFailsWhatWasAsked) {
  // The ignored TERM is kept across exec, so a polite request does not end the sleep.
  HelperProcess helper(shell("trap '' TERM; exec sleep 600"));
  auto answer = std::async(std::launch::async, [&] { return helper.call(1, "request"); });
  for (int i = 0; i < 200 && !helper.pid(); ++i) std::this_thread::sleep_for(10ms);
  const auto pid = helper.pid();
  ASSERT_TRUE(pid);
  const auto started = Clock::now();
  helper.stop();
  EXPECT_LT(Clock::now() - started, 5s);
  // The waiting caller has to be woken with an error; otherwise get would block here.
  EXPECT_FALSE(answer.get());
  // Checked without a grace period: the process is already gone when stop returns.
  EXPECT_FALSE(testing::isRunning(*pid));
}

TEST(HelperProcess, AHoldKeepsItsHelperPastTheIdleTime) {
  HelperProcess helper(shell("exec cat", 200ms));
  auto held = helper.callAndHold(1, "open");
  ASSERT_TRUE(held);
  const auto pid = helper.pid();
  ASSERT_TRUE(pid);
  // Three times the idle time of 200 ms.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(helper.pid(), pid);
  // Replacing the hold with an empty one releases it, and the idle time can then end the helper.
  held->second = HelperProcess::Hold();
  EXPECT_TRUE(testing::endsSoon(*pid));
}

}  // namespace
}  // namespace quorvane
