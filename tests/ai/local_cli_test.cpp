/*
 * Runs runLocalCLI with shell scripts standing in for the real tools. The fixture builds a search
 * path and a temporary folder of its own, tool() writes a script, and run() starts it, gathers the
 * streamed pieces and checks that no scratch folder remains. The tests cover what a tool receives,
 * how its output and exit status become a reply or an error, and that large data, cancelling or a
 * lingering child does not leave the run stuck.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Quorvane/ai/local_cli.h"
#include "tests/support/process_state.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LocalCLITest : public ::testing::Test {
 protected:
  LocalCLITest() {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "tmp");
    // The missing folder and the empty entry come first, so lookup has to pass over both. The
    // system folders at the end let the scripts find cat, sleep and the like.
    options_.toolPATH = "/nonexistent::" + (dir_ / "bin").string() + ":/usr/bin:/bin";
    options_.temporaryFolder = dir_ / "tmp";
    // CancelEndsAToolThatIgnoresTerminationAndItsChild sits through this whole wait, so it is kept
    // short.
    options_.terminateGrace = 300ms;
  }

  // A stand-in for the tool `name`: a shell script.
  void tool(const std::string& name, const std::string& body) {
    const fs::path path = dir_.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  AIResult<std::string> run(LocalCLIProvider provider, std::stop_token stop = {},
                            std::vector<AIChatMessage> messages = {{.role = "user",
                                                                    .content = "hi"}}) {
    auto result = runLocalCLI(
        messages, provider, [this](const std::string& p) { pieces_.push_back(p); }, stop,
        options_);
    // Checked after failed and refused runs as well as successful ones. Pieces, in contrast, add
    // up over all runs of one test.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the scratch folder was left behind";
    return result;
  }

  std::string file(const std::string& name) const { return testing::readFile(dir_ / name); }

  testing::TempDir dir_;
  LocalCLIOptions options_;
  std::vector<std::string> pieces_;
};

TEST_F(LocalCLITest, EachToolGetsItsArgumentsInputFolderAndEnvironment) {
  testing::ScopedEnv term("TERM", "xterm-256color");
  testing::ScopedEnv kept("QUORVANE_TEST_KEPT", "yes");
  const std::string record = dir_.path().string();
  struct Case {
    LocalCLIProvider provider;
    const char* name;
    std::string arguments;
    std::string input;
  } cases[] = {
      {LocalCLIProvider::agy, "agy", "-p\n[USER]\nhi\n", ""},
      {LocalCLIProvider::claude, "claude", "-p\n", "[USER]\nhi"},
      {LocalCLIProvider::codex, "codex",
       "exec\n--skip-git-repo-check\n--sandbox\nread-only\n--color\nnever\n-\n", "[USER]\nhi"},
      {LocalCLIProvider::gemini, "gemini", "-p\nReply to the conversation above.\n", "[USER]\nhi"},
  };
  for (const auto& c : cases) {
    // The script records into the test's own folder because the scratch folder it runs in is gone
    // when the run returns. Each argument is ended by a line break, so agy's two-line prompt spans
    // two lines of the record. With no input given, cat must meet the end at once.
    tool(c.name, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record + "/args\n" +
                     "cat > " + record + "/input\n" +
                     "printf '%s|%s|%s|%s|%s' \"$(pwd)\" \"$PATH\" \"$NO_COLOR\" \"$TERM\" "
                     "\"$QUORVANE_TEST_KEPT\" > " + record + "/env\n" +
                     "printf 'answer from %s' " + c.name);
    const auto reply = run(c.provider);
    ASSERT_TRUE(reply) << reply.error().localizedDescription();
    EXPECT_EQ(*reply, std::string("answer from ") + c.name);
    EXPECT_EQ(file("args"), c.arguments) << c.name;
    EXPECT_EQ(file("input"), c.input) << c.name;
    const std::string env = file("env");
    EXPECT_TRUE(env.starts_with((dir_ / "tmp").string() + "/Quorvane-CLI-")) << env;
    // TERM is replaced although the test set it to something else, NO_COLOR is added, and a
    // variable the run does not know is passed on.
    EXPECT_TRUE(env.ends_with("|" + *options_.toolPATH + "|1|dumb|yes")) << env;
  }
}

TEST_F(LocalCLITest, OutputSplitInsideACharacterArrivesWhole) {
  // The octal bytes 344 270 255 are E4 B8 AD, one three-byte character, and the pause makes it
  // likely that its first byte is read alone. That byte has to be held back until the other two
  // arrive.
  tool("claude", "cat > /dev/null; printf 'a\\344'; sleep 0.2; printf '\\270\\255b'");
  const auto reply = run(LocalCLIProvider::claude);
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  // The literal is split because a "b" directly after \xAD would be read as another hex digit.
  EXPECT_EQ(*reply, "a\xE4\xB8\xAD" "b");
  // However the reads fall, no piece holds part of the character.
  ASSERT_FALSE(pieces_.empty());
  for (const auto& p : pieces_) EXPECT_EQ(p.find("\xEF\xBF\xBD"), std::string::npos) << p;
  // The number of pieces depends on timing, so this is checked only when the pause did separate
  // the reads.
  if (pieces_.size() == 2) EXPECT_EQ(pieces_[0], "a");
}

TEST_F(LocalCLITest, OutputEndingInsideACharacterEndsInAReplacement) {
  tool("claude", "cat > /dev/null; printf 'x\\344\\270'");
  const auto reply = run(LocalCLIProvider::claude);
  ASSERT_TRUE(reply);
  // The two leftover bytes together give one replacement character, not one each.
  EXPECT_EQ(*reply, "x\xEF\xBF\xBD");
}

// A non-zero exit is forgiven when the tool printed something other than whitespace, and its
// standard error is then dropped. Without such output it becomes cliFailed, while exit 0 with no
// output is an empty reply. A tool ended by a signal reports the signal number as its code.
TEST_F(LocalCLITest, ExitStatusRules) {
  struct Case {
    const char* script;
    std::optional<std::string> output;  // none: cliFailed
    int code;
    std::string standardError;
  } cases[] = {
      {"echo 'not logged in' >&2; exit 1", std::nullopt, 1, "not logged in\n"},
      {"echo partial; echo warn >&2; exit 3", "partial\n", 0, ""},
      {"exit 0", "", 0, ""},
      {"printf '  \\n'; echo oops >&2; exit 2", std::nullopt, 2, "oops\n"},
      {"echo dying >&2; kill -9 $$", std::nullopt, SIGKILL, "dying\n"},
  };
  for (const auto& c : cases) {
    tool("codex", std::string("cat > /dev/null\n") + c.script);
    const auto reply = run(LocalCLIProvider::codex);
    if (c.output) {
      ASSERT_TRUE(reply) << c.script << ": " << reply.error().localizedDescription();
      EXPECT_EQ(*reply, *c.output) << c.script;
    } else {
      ASSERT_FALSE(reply) << c.script;
      EXPECT_EQ(reply.error().client, AIClientError::cliFailed("codex", c.code, c.standardError))
          << c.script;
    }
  }
}

// Lookup passes over the file without execute permission and goes on along the path, so the test
// needs a machine with no gemini in /usr/bin or /bin.
TEST_F(LocalCLITest, AMissingToolIsCliNotFound) {
  tool("gemini", "exit 0");
  fs::permissions(dir_ / "bin/gemini", fs::perms::owner_read);  // not executable
  const auto reply = run(LocalCLIProvider::gemini);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().client, AIClientError::cliNotFound("gemini"));
}

TEST_F(LocalCLITest, ALargePromptAndAChattyStandardErrorNeverBlock) {
  // More than a pipe holds in both directions, with standard error written before input is read.
  tool("claude", "head -c 2000000 /dev/zero >&2; wc -c | tr -d ' '");
  const std::string big(500000, 'p');
  const auto reply = run(LocalCLIProvider::claude, {}, {{.role = "user", .content = big}});
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  // The count is 500007: the message plus the seven characters of its role line.
  EXPECT_EQ(*reply, std::to_string(big.size() + std::string("[USER]\n").size()) + "\n");
}

// Linux limits a single argument to 128 KiB, and agy's prompt travels as one, so 200000 characters
// cannot be passed.
TEST_F(LocalCLITest, APromptBeyondTheArgumentLimitIsRefused) {
  tool("agy", "echo should not run");
  const auto reply = run(LocalCLIProvider::agy, {}, {{.role = "user", .content = std::string(200000, 'x')}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().client, AIClientError::promptTooLong("agy"));
}

TEST_F(LocalCLITest, CancelEndsAToolThatIgnoresTerminationAndItsChild) {
  const std::string pidFile = (dir_ / "child.pid").string();
  // An ignored signal stays ignored in child processes, so sleep outlives a polite termination too
  // and both must be killed outright. The pid is written before "started" is printed, so the file
  // is complete once the first piece arrives.
  tool("claude", "trap '' TERM\nsleep 60 &\necho $! > " + pidFile +
                     "\necho started\nwhile :; do sleep 1; done");
  std::optional<AIResult<std::string>> result;
  std::atomic<bool> started{false};
  std::jthread worker([&](std::stop_token stop) {
    result = runLocalCLI({{.role = "user", .content = "hi"}}, LocalCLIProvider::claude,
                         [&](const std::string&) { started = true; }, stop, options_);
  });
  while (!started) std::this_thread::sleep_for(10ms);
  const pid_t child = std::stoi(file("child.pid"));
  ASSERT_TRUE(testing::isRunning(child));
  const auto stopped = std::chrono::steady_clock::now();
  worker.request_stop();
  // The worker writes result, so it may be read only after this join.
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s);
  ASSERT_TRUE(result && !*result);
  EXPECT_TRUE(result->error().isCancellation());
  EXPECT_TRUE(testing::endsSoon(child));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(LocalCLITest, ARunStoppedBeforeItStartsNeverStartsTheTool) {
  // The file this would create is the evidence: it must be absent afterwards.
  tool("claude", "touch " + (dir_ / "ran").string());
  std::stop_source source;
  source.request_stop();
  const auto reply = run(LocalCLIProvider::claude, source.get_token());
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().isCancellation());
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST_F(LocalCLITest, ABackgroundChildHoldingOutputDoesNotHoldTheRun) {
  // The subshell inherits standard output, so the pipe does not reach its end until sleep
  // finishes, although the script itself exits at once.
  tool("claude", "cat > /dev/null; (sleep 3) & echo done");
  const auto started = std::chrono::steady_clock::now();
  const auto reply = run(LocalCLIProvider::claude);
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace quorvane
