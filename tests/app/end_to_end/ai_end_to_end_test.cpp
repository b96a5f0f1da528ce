// The built application's AI requests, asked for over the Services door of a private bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Quorvane/ai/scratch_folders.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/process_state.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;

// The AI engine switched on, with `ai` over its defaults.
void writePreferences(const testing::IsolatedEnvironment& env, const nlohmann::json& ai) {
  // The defaults choose api mode, yet cliProvider is filled in too, so a test can switch to
  // localCLI by overriding the mode alone.
  nlohmann::json record = {{"enabled", true}, {"mode", "api"}, {"apiProvider", "ollama"},
                           {"baseURL", "http://127.0.0.1:9/v1"}, {"model", "m"}, {"cliProvider", "claude"}};
  // Merges by top-level key: {"mode": "localCLI"} replaces only the mode and leaves "cliProvider":
  // "claude" in place.
  record.update(ai);
  // An ofstream creates no folders, and without this the write would fail silently. Both tests
  // write the record before they launch the application.
  fs::create_directories(env.sharedFolder());
  std::ofstream(env.sharedFolder() / "preferences.json") << nlohmann::json({{"ai", record}}).dump();
}

// Blocks for at most 30 s. An error reply or a timeout gives false; the outcome of the request is
// not part of the result, so each test waits for that separately.
bool askAIChat(const testing::SessionBus& bus, const QString& text) {
  auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "test");
  auto call = QDBusMessage::createMethodCall("local.quorvane", "/local/quorvane", "local.quorvane.Services",
                                             "AIChat");
  call << text;
  return connection.call(call, QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
}

// Looks only at direct children of `base`, which must exist because directory_iterator throws
// otherwise. The prefix is the application's own constant, so both sides agree on the name.
std::vector<fs::path> toolFolders(const fs::path& base) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.path().filename().string().starts_with(kLocalCLIFolderPrefix)) found.push_back(entry.path());
  }
  return found;
}

// Three chat requests go through a local streaming server, and the application's output is then
// searched for "CRITICAL".
TEST(AIEndToEnd, StreamedRepliesLeaveNoGLibCriticalBehind) {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  testing::XvfbDisplay display;
  ASSERT_TRUE(display.running());
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  // The handler runs on the server's threads while the test polls, hence the mutex. Both variables
  // are declared before the server and so outlive it.
  std::mutex lock;
  int served = 0;
  testing::LocalHttpServer server([&](httplib::Server& s, testing::LocalHttpServer&) {
    s.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
      std::vector<std::string> chunks;
      for (const char* piece : {"Declare ", "`List<String>`", " names."}) {
        // Each piece is one server-sent event ended by a blank line: data:
        // {"choices":[{"delta":{"content":"Declare "}}]}.
        chunks.push_back("data: " + nlohmann::json({{"choices", {{{"delta", {{"content", piece}}}}}}}).dump() + "\n\n");
      }
      // The end marker of an OpenAI-style stream.
      chunks.emplace_back("data: [DONE]\n\n");
      testing::LocalHttpServer::streamChunks(res, chunks, 5ms);
      std::lock_guard guard(lock);
      ++served;
    });
  });
  // The address is known only once the server exists, and it has to be on disk before the launch
  // below.
  writePreferences(env, {{"baseURL", server.url("/v1")}});

  testing::QuorvaneProcess app({"--login-item"});
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(askAIChat(bus, QStringLiteral("question %1").arg(i))) << app.output();
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard guard(lock);
    return served == 3;
  }, 60000)) << app.output();
  // Counting straight after the third request would miss a message written while its thread winds
  // down.
  testing::spinEventLoop(500);  // the requests' threads end
  EXPECT_EQ(app.count("CRITICAL"), 0u) << app.output();
  EXPECT_TRUE(app.running());
}

// The first launch is killed while its tool runs, leaving a folder behind; the second launch, with
// the same TMPDIR, has to remove that folder and nothing else.
TEST(AIEndToEnd, AKilledApplicationsToolGoesWithItAndItsFolderIsSweptAtTheNextLaunch) {
  testing::IsolatedEnvironment env;
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  testing::TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "tmp");
  // A temporary folder of the test's own, so the counts below see no folders from other runs.
  testing::ScopedEnv temporary{"TMPDIR", (dir / "tmp").string()};
  // The login shell reports the PATH it was given, which leads to the stand-in tool.
  const auto shell = dir.write("bin/login-shell", "#!/bin/sh\nexec /bin/sh -c \"$4\"\n");
  // A freshly written script needs the execute bit before it can be run. This one runs its fourth
  // argument as the command.
  fs::permissions(shell, fs::perms::owner_all);
  testing::ScopedEnv loginShell{"SHELL", shell.string()};
  testing::ScopedEnv path{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"};
  // exec keeps the process id, so the number written by echo is also that of the sleep. The long
  // sleep keeps the tool from ending by itself during the checks.
  const auto tool = dir.write("bin/claude", "#!/bin/sh\necho $$ > \"" + (dir / "tool.pid").string() +
                                                "\"\nexec sleep 300\n");
  fs::permissions(tool, fs::perms::owner_all);
  writePreferences(env, {{"mode", "localCLI"}});

  // Declared outside the block because it is checked after the application object is gone.
  pid_t toolPid = -1;
  {
    testing::QuorvaneProcess app({"--login-item"});
    ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
    ASSERT_TRUE(askAIChat(bus, "hello")) << app.output();
    // The shell creates the file before echo fills it, so existence is not enough: std::stoi
    // throws on empty text.
    ASSERT_TRUE(waitUntil([&] { return !testing::readFile(dir / "tool.pid").empty(); }, 60000)) << app.output();
    toolPid = std::stoi(testing::readFile(dir / "tool.pid"));
    // Without this, a tool that had already ended would satisfy the check after the kill.
    ASSERT_TRUE(testing::isRunning(toolPid));
    ::kill(app.pid(), SIGKILL);
    // SIGKILL cannot be caught, so the application gets no chance to clean up after itself.
    ASSERT_TRUE(app.waitForExit(30s));
  }
  EXPECT_TRUE(testing::endsSoon(toolPid));
  // The sweep needs something to remove; with no folder here the wait after the next launch would
  // pass at once.
  ASSERT_EQ(toolFolders(dir / "tmp").size(), 1u);
  // Folders that are not ours stay.
  fs::create_directories(dir / "tmp" / "unrelated");

  testing::QuorvaneProcess next({"--login-item"});
  ASSERT_TRUE(next.waitForOutput("Quorvane is running", 60s)) << next.output();
  // Polled, since the sweep may finish after the "running" line is printed.
  EXPECT_TRUE(waitUntil([&] { return toolFolders(dir / "tmp").empty(); }, 30000));
  EXPECT_TRUE(fs::exists(dir / "tmp" / "unrelated"));
}

}  // namespace
}  // namespace quorvane
