/*
 * Exercises two readers that follow small state files: one holds a flag for hidden files, the
 * other the hotkeys registered by a running process. Each reader gets its path from a callback and
 * is asked again after the file is replaced, removed or made invalid. The hotkey tests also start
 * real child processes, because a record counts only while the process it names is alive and runs
 * the expected executable.
 */
#include "extension/state_readers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Replaced, as the application's atomic write does: a new file every time.
void replace(const fs::path& file, const std::string& content) {
  const fs::path temp = file.string() + ".tmp";
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the rename puts it in place.
  std::ofstream(temp, std::ios::binary) << content;
  fs::rename(temp, file);
}

TEST(HiddenFilesStateTest, ReadsOneAsShownAndFollowsTheFile) {
  testing::TempDir dir;
  const fs::path file = dir / "hidden_files_state";
  HiddenFilesStateReader reader([&] { return file; });
  EXPECT_FALSE(reader.hiddenFilesShown());  // never written

  // White space around the digit is ignored, but the rest must be exactly "1": "11" and "true"
  // read as not shown.
  const std::pair<std::string, bool> cases[] = {
      {"1", true}, {"1\n", true}, {" 1 ", true}, {"0", false},
      {"true", false}, {"", false}, {"11", false}, {"\xFF", false},
  };
  for (const auto& [content, shown] : cases) {
    replace(file, content);
    EXPECT_EQ(reader.hiddenFilesShown(), shown) << content;
  }
  // The last case above reads as false, so the state is set back to true first; otherwise the
  // removal below would show no change.
  replace(file, "1");
  EXPECT_TRUE(reader.hiddenFilesShown());
  fs::remove(file);
  EXPECT_FALSE(reader.hiddenFilesShown());
}

TEST(HiddenFilesStateTest, AFolderOrFifoInItsPlaceReadsAsNotShown) {
  testing::TempDir dir;
  const fs::path file = dir / "hidden_files_state";
  HiddenFilesStateReader reader([&] { return file; });
  fs::create_directory(file);
  EXPECT_FALSE(reader.hiddenFilesShown());
  fs::remove(file);
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that simply
  // opened the path would hang here.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(reader.hiddenFilesShown());  // and does not wait for a writer
}

// A live child whose executable is called `name`.
class Child {
 public:
  explicit Child(const fs::path& executable) {
    // The child runs a copy of sleep with the argument 30, so it ends by itself even if the test
    // dies early. If exec fails, _exit leaves without running the test program's exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(executable.c_str(), executable.filename().c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until exec has happened /proc/<pid>/exe still names this test.
    for (int i = 0; i < 500 && !execed(executable); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Child() {
    // The kill has to come first, or the wait could last until the sleep runs out.
    stop();
    reap();
  }
  pid_t pid() const { return pid_; }
  void stop() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  void waitUntilZombie() {
    for (int i = 0; i < 500; ++i) {
      siginfo_t info{};
      // WNOWAIT leaves the ended child unreaped, so it remains a zombie for the test to look at.
      // With WNOHANG the call also succeeds when nothing has ended, and si_pid then stays 0.
      if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void reap() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    // Makes a later stop or reap do nothing, so the destructor can't signal a process that has
    // since been given the same number.
    pid_ = -1;
  }

 private:
  bool execed(const fs::path& executable) const {
    std::error_code ec;
    // If the link can't be read, the result is an empty path, which counts as not yet executed.
    return fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == executable;
  }
  pid_t pid_ = -1;
};

TEST(ActiveHotkeysTest, TrustedOnlyWhileOurApplicationRuns) {
  testing::TempDir dir;
  const fs::path quorvane = dir / "quorvane";
  const fs::path other = dir / "sleepy";
  // Both children are the same program under different file names, so the name of the executable
  // is what tells them apart.
  fs::copy_file("/bin/sleep", quorvane);
  fs::copy_file("/bin/sleep", other);

  Child app(quorvane), stranger(other);
  EXPECT_TRUE(isRunningQuorvane(app.pid()));
  EXPECT_FALSE(isRunningQuorvane(stranger.pid()));
  EXPECT_FALSE(isRunningQuorvane(::getpid()));
  EXPECT_FALSE(isRunningQuorvane(0));
  EXPECT_FALSE(isRunningQuorvane(-1));

  const fs::path file = dir / "registered_hotkeys.json";
  ActiveHotkeysReader reader([&] { return file; });
  EXPECT_EQ(reader.activeHotkeys(), std::nullopt);

  auto record = [](pid_t pid) {
    return R"({"processID":)" + std::to_string(pid) +
           R"(,"bindings":{"tileSmart":{"keyCode":2,"modifiers":6144}}})";
  };
  replace(file, record(app.pid()));
  const auto hotkeys = reader.activeHotkeys();
  ASSERT_TRUE(hotkeys);
  EXPECT_EQ(hotkeys->processID, app.pid());
  EXPECT_EQ(hotkeys->bindings.at("tileSmart"), (HotkeyBinding{2, 6144}));

  // The record is as well formed as the one before; it is refused because of the process it names.
  replace(file, record(stranger.pid()));
  EXPECT_EQ(reader.activeHotkeys(), std::nullopt);

  replace(file, record(app.pid()));
  ASSERT_TRUE(reader.activeHotkeys());
  // Ended but not yet reaped, then gone: the cached record is no longer trusted.
  app.stop();
  app.waitUntilZombie();
  EXPECT_FALSE(isRunningQuorvane(app.pid()));
  EXPECT_EQ(reader.activeHotkeys(), std::nullopt);
  app.reap();
  EXPECT_EQ(reader.activeHotkeys(), std::nullopt);
}

TEST(ActiveHotkeysTest, MalformedOrMissingFilesGiveNothing) {
  testing::TempDir dir;
  const fs::path file = dir / "registered_hotkeys.json";
  // The second callback replaces the process check and accepts any number, so the refusals below
  // come from the content or the missing file.
  ActiveHotkeysReader reader([&] { return file; }, [](pid_t) { return true; });
  const std::string cases[] = {
      "", "not json", R"({"processID": 1})", R"({"bindings": {}})",
      R"({"processID": "1", "bindings": {}})", R"({"processID": 1, "bindings": {"a": {"keyCode": 1}}})",
  };
  for (const auto& content : cases) {
    replace(file, content);
    EXPECT_EQ(reader.activeHotkeys(), std::nullopt) << content;
  }
  // Unknown keys are ignored, and an empty set of bindings is still a valid record.
  replace(file, R"({"processID": 7, "bindings": {}, "extra": true})");
  EXPECT_TRUE(reader.activeHotkeys());
  fs::remove(file);
  EXPECT_EQ(reader.activeHotkeys(), std::nullopt);
}

}  // namespace
}  // namespace quorvane
