#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "Quorvane/ai/ai_result_window_controller.h"
#include "Quorvane/ai/ai_secret_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// An engine that sends its pieces, then either finishes or holds the request open until it is
// stopped (and then tries one more, late piece).
struct FakeEngine {
  std::mutex lock;
  std::vector<std::vector<AIChatMessage>> requests;
  std::vector<std::string> pieces = {"Hello", ", ", "*world*"};
  bool holdOpen = false;
  std::optional<AIError> failure;
  std::atomic<int> finished = 0;

  bool received() {
    std::lock_guard guard(lock);
    return !requests.empty();
  }

  AIEngineHooks hooks(bool enabled = true) {
    return {
        [enabled] {
          AIConfig config;
          config.enabled = enabled;
          return config;
        },
        [this](const std::vector<AIChatMessage>& messages, const AIConfig& config,
               const AIChunkHandler& onChunk, std::stop_token stop) -> AIResult<std::string> {
          struct Done {
            std::atomic<int>& count;
            ~Done() { ++count; }
          } done{finished};
          if (!config.enabled) return std::unexpected(AIError(AIClientError::disabled()));
          {
            std::lock_guard guard(lock);
            requests.push_back(messages);
          }
          for (const auto& piece : pieces) {
            if (stop.stop_requested()) break;
            onChunk(piece);
            std::this_thread::sleep_for(2ms);
          }
          if (holdOpen) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            onChunk("late");
            return std::unexpected(AIError::cancelled());
          }
          if (failure) return std::unexpected(*failure);
          return std::string();
        },
    };
  }
};

class AIResultViewModelTest : public ::testing::Test {
 protected:
  testing::IsolatedEnvironment home_;
  testing::ScopedEnv language_{"LANGUAGE", "en_US"};
  FakeEngine engine_;
};

TEST_F(AIResultViewModelTest, PiecesGrowOneReply) {
  AIResultViewModel model(engine_.hooks());
  int grew = 0;
  QObject::connect(&model, &AIResultViewModel::messageGrew, [&](int index, const QString&) {
    EXPECT_EQ(index, 2);
    ++grew;
  });
  model.start("sys", "explain this", std::string("iVBOR"));
  ASSERT_EQ(model.messages().size(), 3u);
  EXPECT_TRUE(model.isStreaming());
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_EQ(grew, 3);
  EXPECT_EQ(model.messages()[2].content, "Hello, *world*");
  EXPECT_FALSE(model.errorMessage());
  // The request is everything but the empty reply; the image rides on the user message.
  ASSERT_EQ(engine_.requests.size(), 1u);
  ASSERT_EQ(engine_.requests[0].size(), 2u);
  EXPECT_EQ(engine_.requests[0][0].role, "system");
  EXPECT_EQ(engine_.requests[0][1].imageBase64PNG, "iVBOR");

  ASSERT_TRUE(model.copyLastReply());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello, *world*");
}

TEST_F(AIResultViewModelTest, StopKeepsThePartialReplyAndDropsLatePieces) {
  engine_.holdOpen = true;
  engine_.pieces = {"partial"};
  AIResultViewModel model(engine_.hooks());
  model.start("sys", "q1", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return model.messages()[2].content == "partial"; }));
  model.stop();
  EXPECT_FALSE(model.isStreaming());
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));

  // A follow-up right away: the stopped request's late piece reaches neither reply.
  engine_.holdOpen = false;
  engine_.pieces = {"second"};
  model.setFollowUpInput("  more?\n");
  model.sendFollowUp();
  EXPECT_EQ(model.followUpInput(), "");
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 2 && !model.isStreaming(); }));
  testing::spinEventLoop(20);
  ASSERT_EQ(model.messages().size(), 5u);
  EXPECT_EQ(model.messages()[2].content, "partial");
  EXPECT_EQ(model.messages()[3].content, "more?");
  EXPECT_EQ(model.messages()[4].content, "second");
  EXPECT_FALSE(model.errorMessage());
  // The follow-up carried the partial reply as history.
  ASSERT_EQ(engine_.requests.size(), 2u);
  ASSERT_EQ(engine_.requests[1].size(), 4u);
  EXPECT_EQ(engine_.requests[1][2].content, "partial");
}

TEST_F(AIResultViewModelTest, BlankFollowUpsAndBusyModelsSendNothing) {
  engine_.holdOpen = true;
  AIResultViewModel model(engine_.hooks());
  model.setFollowUpInput(" \n\t ");
  EXPECT_FALSE(model.canSend());
  model.sendFollowUp();
  EXPECT_TRUE(model.messages().empty());

  model.start("sys", "q", std::nullopt);
  model.setFollowUpInput("next");
  EXPECT_FALSE(model.canSend());
  model.sendFollowUp();
  EXPECT_EQ(model.messages().size(), 3u);
  ASSERT_TRUE(waitUntil([&] { return engine_.received(); }));
  model.stop();
  EXPECT_TRUE(model.canSend());
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));
}

TEST_F(AIResultViewModelTest, FailuresShowTheirTextAndLeaveNothingToCopy) {
  AIResultViewModel off(engine_.hooks(false));
  off.start("sys", "q", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !off.isStreaming(); }));
  EXPECT_EQ(off.errorMessage(), AIClientError::disabled().localizedDescription());
  EXPECT_EQ(off.messages().size(), 3u);

  // An earlier reply with text is not copied in place of an empty last one.
  AIResultViewModel model(engine_.hooks());
  model.start("sys", "q", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  engine_.pieces = {};
  engine_.failure = AIError(AIClientError::httpError(500, "boom"));
  model.setFollowUpInput("again");
  model.sendFollowUp();
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_EQ(model.errorMessage(), AIClientError::httpError(500, "boom").localizedDescription());
  QGuiApplication::clipboard()->setText("before");
  EXPECT_FALSE(model.copyLastReply());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(AIResultViewModelTest, ClosingTheWindowStopsTheRequestBeforeTheCallback) {
  engine_.holdOpen = true;
  bool streamingAtClose = true;
  AIResultWindowController* closed = nullptr;
  auto* controller = new AIResultWindowController(
      "AI — test",
      [&](FeatureWindowController* c) {
        closed = static_cast<AIResultWindowController*>(c);
        streamingAtClose = closed->viewModel().isStreaming();
      },
      engine_.hooks());
  controller->window()->show();
  controller->viewModel().start("sys", "q", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return controller->viewModel().messages()[2].content == "Hello, *world*"; }));
  controller->close();
  EXPECT_EQ(closed, controller);
  EXPECT_FALSE(streamingAtClose);
  EXPECT_FALSE(controller->viewModel().errorMessage());
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));
  controller->deleteLater();
  testing::spinEventLoop(20);
}

TEST_F(AIResultViewModelTest, TheWindowFollowsTheModel) {
  engine_.holdOpen = true;
  AIResultWindowController controller("AI", nullptr, engine_.hooks());
  auto* window = controller.window();
  EXPECT_EQ(window->size(), QSize(600, 520));
  EXPECT_EQ(window->minimumSize(), QSize(440, 340));
  auto* send = window->findChild<QPushButton*>("sendOrStop");
  auto* field = window->findChild<QLineEdit*>("followUp");
  ASSERT_TRUE(send && field);
  EXPECT_EQ(field->placeholderText(), "Ask a follow-up…");
  EXPECT_FALSE(send->isEnabled());

  engine_.pieces = {};
  controller.viewModel().start("hidden system text", "the question", std::nullopt);
  EXPECT_EQ(send->text(), "Stop");
  EXPECT_FALSE(field->isEnabled());
  auto texts = [&] {
    QStringList out;
    for (auto* label : window->findChildren<QLabel*>()) {
      if (label->isVisibleTo(window) || !label->text().isEmpty()) out << label->text();
    }
    return out;
  };
  EXPECT_FALSE(texts().join("|").contains("hidden system text"));
  EXPECT_TRUE(texts().contains("…"));
  ASSERT_TRUE(waitUntil([&] { return engine_.received(); }));
  send->click();
  EXPECT_EQ(send->text(), "Send");
  EXPECT_TRUE(field->isEnabled());
  EXPECT_FALSE(texts().contains("…"));
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));
}

TEST(AILinksTest, OnlyWebAndMailLinksOpen) {
  for (const char* ok : {"https://example.com/a", "http://example.com", "mailto:a@example.com"}) {
    EXPECT_TRUE(isOpenableAILink(ok)) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "quorvane://x", "smb://host/share",
                          "https://", "ftp://example.com"}) {
    EXPECT_FALSE(isOpenableAILink(bad)) << bad;
  }
  EXPECT_EQ(replyMarkdown("a\nb\n\nc"), "a  \nb\n\nc");
}

// The window's request against a real streaming service: the pieces arrive in one reply.
TEST_F(AIResultViewModelTest, StreamsFromAChatService) {
  auto piece = [](std::string_view text) {
    return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", text}}}}}}}).dump() + "\n\n";
  };
  std::mutex lock;
  std::string body;
  testing::LocalHttpServer server([&](httplib::Server& s, testing::LocalHttpServer&) {
    s.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard guard(lock);
        body = req.body;
      }
      testing::LocalHttpServer::streamChunks(res, {piece("Stre"), piece("amed"), "data: [DONE]\n\n"}, 5ms);
    });
  });
  ASSERT_TRUE(AISecretStore::shared().setAPIKey("sk-test", AIAPIProvider::openai));
  AIEngineHooks hooks = AIEngineHooks::standard();
  hooks.config = [&] {
    AIConfig config;
    config.enabled = true;
    config.apiProvider = AIAPIProvider::openai;
    config.baseURL = server.url("/v1");
    config.model = "m";
    return config;
  };
  AIResultViewModel model(hooks);
  model.start("sys", "explain", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
  EXPECT_EQ(model.messages()[2].content, "Streamed");
  std::lock_guard guard(lock);
  EXPECT_NE(body.find("\"explain\""), std::string::npos);
}

}  // namespace
}  // namespace quorvane
