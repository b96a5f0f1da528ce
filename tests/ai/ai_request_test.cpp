// Requests of the windows as the application ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>

#include "Quorvane/ai/ai_result_window_controller.h"
#include "Quorvane/ai/local_cli.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/process_state.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The model is still alive when the processes are checked, so it must be the end of the event loop
// that stops the tool, not the model's destructor. The tool starts a helper of its own to show
// that its whole process group goes.
TEST(AIRequestTest, QuittingEndsARunningToolWithItsGroupAndRemovesItsFolder) {
  testing::IsolatedEnvironment home;
  testing::TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "tmp");
  // The script writes its own process id, then that of a background sleep, and waits, so both
  // would run on for 300 seconds if nobody ended them.
  const auto tool = dir.write("bin/claude", "#!/bin/sh\necho $$ > \"" + dir.path().string() +
                                                "/tool.pid\"\nsleep 300 &\necho $! > \"" +
                                                dir.path().string() + "/helper.pid\"\nwait\n");
  fs::permissions(tool, fs::perms::owner_all);
  LocalCLIOptions options;
  options.toolPATH = (dir / "bin").string() + ":/usr/bin:/bin";
  options.temporaryFolder = dir / "tmp";
  AIEngineHooks hooks{
      [] {
        AIConfig config;
        config.enabled = true;
        config.mode = AIEngineMode::localCLI;
        config.cliProvider = LocalCLIProvider::claude;
        return config;
      },
      [&](const std::vector<AIChatMessage>& messages, const AIConfig& config,
          const AIChunkHandler& onChunk, std::stop_token stop) {
        return runLocalCLI(messages, config.cliProvider, onChunk, stop, options);
      }};
  AIResultViewModel model(hooks);
  model.start("sys", "q", std::nullopt);
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(dir / "helper.pid") && fs::exists(dir / "tool.pid"); }));
  // The redirection creates the file before echo fills it, and std::stoi throws on empty text.
  // tool.pid was written earlier, so it is complete by now.
  ASSERT_TRUE(testing::waitUntil([&] { return !testing::readFile(dir / "helper.pid").empty(); }));
  const pid_t toolPid = std::stoi(testing::readFile(dir / "tool.pid"));
  const pid_t helperPid = std::stoi(testing::readFile(dir / "helper.pid"));
  // Proves that the tool had a working folder, without which the last check would mean nothing.
  EXPECT_FALSE(fs::is_empty(dir / "tmp"));

  // A zero timer fires only once exec() is running; quit() called before that would have no
  // effect.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();

  EXPECT_FALSE(testing::isRunning(toolPid));
  // The helper is the tool's child, not this process's, so it is given a moment to disappear.
  EXPECT_TRUE(testing::endsSoon(helperPid));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
}  // namespace quorvane
