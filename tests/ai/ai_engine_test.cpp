#include <gtest/gtest.h>

#include <filesystem>

#include "Quorvane/ai/ai_engine.h"
#include "Quorvane/ai/ai_secret_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

const std::vector<AIChatMessage> kHello = {{.role = "user", .content = "hello"}};

TEST(AnswerConversation, ASwitchedOffEngineIsDisabledUnlessTheTestAsks) {
  testing::IsolatedEnvironment home;
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer&) {
    s.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("data: {\"choices\":[{\"delta\":{\"content\":\"OK\"}}]}\n", "text/event-stream");
    });
  });
  AIConfig config;
  // No API key is stored in this test, and the ollama provider answers without one.
  config.apiProvider = AIAPIProvider::ollama;
  config.baseURL = server.url("/v1");
  const auto off = answerConversation(kHello, config);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().client, AIClientError::disabled());

  // Same config, still switched off: only the last argument differs from the refused call above.
  const auto tested = answerConversation(kHello, config, {}, {}, AIEngineCheck::ignoreEnabled);
  ASSERT_TRUE(tested) << tested.error().localizedDescription();
  EXPECT_EQ(*tested, "OK");

  config.enabled = true;
  EXPECT_EQ(answerConversation(kHello, config), "OK");
}

TEST(AnswerConversation, LocalModeRunsTheToolFoundOnTheLoginShellsPath) {
  testing::IsolatedEnvironment home;
  testing::TempDir dir;
  // The script reads its input to the end before it prints, so whatever is written to it is taken
  // in full.
  const fs::path tool = dir.write("bin/claude", "#!/bin/sh\ncat > /dev/null\nprintf 'from the tool'\n");
  fs::permissions(tool, fs::perms::owner_all);
  // This shell exports a PATH holding only the bin folder, then evaluates its fourth argument. A
  // lookup run through it can therefore find no other `claude`.
  const fs::path shell = dir.write(
      "shell", "#!/bin/sh\nPATH=" + (dir / "bin").string() + "; export PATH; eval \"$4\"\n");
  fs::permissions(shell, fs::perms::owner_all);
  testing::ScopedEnv useShell("SHELL", shell.string());

  AIConfig config;
  config.enabled = true;
  config.mode = AIEngineMode::localCLI;
  config.cliProvider = LocalCLIProvider::claude;
  std::string pieces;
  const auto reply = answerConversation(kHello, config, [&](const std::string& p) { pieces += p; });
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "from the tool");
  // The handler's pieces, joined, must equal the returned reply.
  EXPECT_EQ(pieces, "from the tool");
}

}  // namespace
}  // namespace quorvane
