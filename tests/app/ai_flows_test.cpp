// The AI flows of the delegate against a real local chat service.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Quorvane/ai/ai_result_window_controller.h"
#include "Quorvane/ai/ai_secret_store.h"
#include "Quorvane/ai/codex_draft.h"
#include "shared/preferences_store.h"
#include "shared/quorvane_action.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/recording_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

struct Home {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
};

struct AIFlows : Home, testing::DelegateHarness, ::testing::Test {
  std::mutex lock;
  std::vector<std::string> bodies;
  testing::LocalHttpServer server{[this](httplib::Server& s, testing::LocalHttpServer&) {
    s.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard guard(lock);
        bodies.push_back(req.body);
      }
      auto piece = "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", "Summary."}}}}}}}).dump() + "\n\n";
      testing::LocalHttpServer::streamChunks(res, {piece, "data: [DONE]\n\n"}, 5ms);
    });
  }};
  testing::TempDir folder;

  void SetUp() override {
    QuorvanePreferences stored;
    stored.ai.enabled = true;
    stored.ai.apiProvider = AIAPIProvider::openai;
    stored.ai.baseURL = server.url("/v1");
    stored.ai.model = "m";
    ASSERT_TRUE(PreferencesStore::shared().save(stored).has_value());
    ASSERT_TRUE(AISecretStore::shared().setAPIKey("sk-test", AIAPIProvider::openai));
    prefs = stored;
  }

  std::vector<std::string> seen() {
    std::lock_guard guard(lock);
    return bodies;
  }
};

TEST_F(AIFlows, ASummaryURLOpensTheWindowAndSendsRedactedText) {
  const std::string key = "sk-" "proj-" "abcdefghijklmnopqrstuvwx";
  auto file = folder.write("notes.txt", "Budget for March.\ntoken = " + key + "\n");
  delegate->performAction(QuorvaneAction{QuorvaneAction::AiSummarize{file}});
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->aiResultControllers.size() == 1; }));
  auto* controller = delegate->aiResultControllers.at<AIResultWindowController>(0);
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->window()->windowTitle(), "AI \u2014 notes.txt");
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->viewModel().isStreaming(); }));
  EXPECT_EQ(controller->viewModel().messages().back().content, "Summary.");
  auto bodies = seen();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("Please summarize this document (notes.txt):\\n\\nBudget for March."), std::string::npos);
  EXPECT_NE(bodies[0].find("[REDACTED]"), std::string::npos);
  EXPECT_EQ(bodies[0].find("abcdefgh"), std::string::npos);
  controller->close();
}

TEST_F(AIFlows, SensitiveAndUnreadableDocumentsNeverReachTheEngine) {
  auto secret = folder.write("id_rsa", "-----BEGIN KEY-----");
  // A harmless name that links to the key counts as the key.
  std::filesystem::create_symlink(secret, folder / "readme.txt");
  auto binary = folder.write("data.txt", std::string("a\0b", 3));
  for (const auto& file : {secret, folder / "readme.txt", binary}) {
    delegate->summarizeDocument(file, delegate->beginBackgroundJob());
    ASSERT_TRUE(testing::waitUntil([&] { return toast.isVisible(); })) << file;
    toast.dismiss();
    testing::spinEventLoop(20);
  }
  EXPECT_TRUE(delegate->aiResultControllers.empty());
  EXPECT_TRUE(seen().empty());
}

TEST_F(AIFlows, ExplainingATextOpensItsWindow) {
  delegate->explainText("what is this?");
  ASSERT_EQ(delegate->aiResultControllers.size(), 1u);
  auto* controller = delegate->aiResultControllers.at<AIResultWindowController>(0);
  EXPECT_EQ(controller->window()->windowTitle(), "AI Explanation");
  EXPECT_EQ(controller->viewModel().messages()[1].content, "Please explain the following text:\n\nwhat is this?");
  ASSERT_TRUE(testing::waitUntil([&] { return !controller->viewModel().isStreaming(); }));
  controller->close();
}

// Clicks OK on the next alert and keeps its text.
void readNextAlert(QString* text) {
  QTimer::singleShot(20, [text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return readNextAlert(text);
    *text = box->text() + "|" + box->informativeText();
    box->buttons().front()->click();
  });
}

TEST_F(AIFlows, CodexWithoutAHandlerSaysSo) {
  QString alert;
  readNextAlert(&alert);
  delegate->askCodex(CodexDraftMaterial{.files = {folder.write("a.txt", "a")}});
  EXPECT_TRUE(alert.contains("Install and open the desktop app with Codex, then try again.")) << alert.toStdString();
}

TEST_F(AIFlows, CodexDraftsGoToTheSchemeHandler) {
  auto apps = env.dataHome() / "applications";
  std::filesystem::create_directories(apps);
  auto program = folder.path() / "fake-codex";
  auto record = folder.path() / "run.txt";
  testing::writeRecordingProgram(program, record);
  {
    std::ofstream desktop(apps / "fake-codex.desktop");
    desktop << "[Desktop Entry]\nType=Application\nName=Fake Codex\nExec=" << program.string()
            << " %u\nMimeType=x-scheme-handler/codex;\n";
  }
  std::filesystem::create_directories(env.configHome());
  std::ofstream(env.configHome() / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/codex=fake-codex.desktop\n";
  std::filesystem::create_directories(folder.path() / "repo/.git");
  auto file = folder.write("repo/src/main.cpp", "int main() {}");
  delegate->askCodex(CodexDraftMaterial{.files = {file}});
  // The draft is made on a worker; the URL is opened back on this thread.
  ASSERT_TRUE(testing::waitUntil([&] { return delegate->lastCodexWorkspace.has_value(); }));
  EXPECT_EQ(*delegate->lastCodexWorkspace, folder.path() / "repo");
  auto run = testing::waitForRun(record);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->arguments.size(), 1u);
  EXPECT_TRUE(run->arguments[0].starts_with("codex://new?prompt=")) << run->arguments[0];
  EXPECT_NE(run->arguments[0].find("src%2Fmain.cpp"), std::string::npos) << run->arguments[0];
}

}  // namespace
}  // namespace quorvane
