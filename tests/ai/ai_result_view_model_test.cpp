/*
 * Tests the AI result conversation: the model that sends requests and gathers streamed replies,
 * and the window that shows it. start() lays down a system message, a user message and an empty
 * reply; pieces from the engine's thread are queued and added to that reply in the GUI thread's
 * event loop. stop(), a new start() or closing the window ends the running request, whose later
 * pieces must not surface. Most tests use a fake engine and wait on its counters and flags; the
 * last ones run the real engine against a local HTTP server.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTextBrowser>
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
  // Guards requests only. The tests change pieces, holdOpen and failure when no request is reading
  // them.
  std::mutex lock;
  std::vector<std::vector<AIChatMessage>> requests;
  std::vector<std::string> pieces = {"Hello", ", ", "*world*"};
  bool holdOpen = false;
  std::optional<AIError> failure;
  // Counts engine calls that have returned. Tests wait on it so that no call is still using this
  // object when they end.
  std::atomic<int> finished = 0;
  // Set once the pieces of a request are handed over, whether or not the GUI thread has taken them
  // in.
  std::atomic<bool> handedAll = false;
  std::atomic<bool> sawStop = false;

  bool received() {
    std::lock_guard guard(lock);
    return !requests.empty();
  }

  // enabled is copied into the config hook, while the engine hook keeps a pointer to this object,
  // which must outlive the request.
  AIEngineHooks hooks(bool enabled = true) {
    return {
        [enabled] {
          AIConfig config;
          config.enabled = enabled;
          return config;
        },
        [this](const std::vector<AIChatMessage>& messages, const AIConfig& config,
               const AIChunkHandler& onChunk, std::stop_token stop) -> AIResult<std::string> {
          // Counting in a destructor covers every way out, including the early return for a
          // disabled engine.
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
          handedAll = true;
          if (holdOpen) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            sawStop = true;
            // Sent after the stop on purpose: the model has to discard it.
            onChunk("late");
            return std::unexpected(AIError::cancelled());
          }
          if (failure) return std::unexpected(*failure);
          // The returned text is empty, so whatever a test sees in the reply came through the
          // pieces.
          return std::string();
        },
    };
  }
};

// The texts of every message and of the error box that are shown.
QStringList shownTexts(QWidget* window) {
  QStringList out;
  for (auto* view : window->findChildren<QTextBrowser*>()) {
    // isVisibleTo() asks whether the view would show if the window did, so this also works for a
    // window that was never shown.
    if (view->isVisibleTo(window)) out << view->toPlainText();
  }
  return out;
}

class AIResultViewModelTest : public ::testing::Test {
 protected:
  testing::IsolatedEnvironment home_;
  testing::ScopedEnv language_{"LANGUAGE", "en_US"};
  FakeEngine engine_;
};

TEST_F(AIResultViewModelTest, PiecesGrowOneReply) {
  AIResultViewModel model(engine_.hooks());
  // Pieces that arrive while the GUI thread is busy come as one growth.
  QString grown;
  QObject::connect(&model, &AIResultViewModel::messageGrew, [&](int index, const QString& piece) {
    // Index 2 is the reply, after the system message at 0 and the user message at 1.
    EXPECT_EQ(index, 2);
    grown += piece;
  });
  model.start("sys", "explain this", std::string("iVBOR"));
  // The empty reply is already in place when start() returns, before a piece has arrived.
  ASSERT_EQ(model.messages().size(), 3u);
  EXPECT_TRUE(model.isStreaming());
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_EQ(grown, "Hello, *world*");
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
  // Streaming ends for the model right here, while the engine's thread may still be about to send
  // its late piece.
  model.stop();
  EXPECT_FALSE(model.isStreaming());
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));

  // A follow-up right away: the stopped request's late piece reaches neither reply.
  engine_.holdOpen = false;
  engine_.pieces = {"second"};
  // The surrounding white space is trimmed before sending, so the message reads "more?".
  model.setFollowUpInput("  more?\n");
  model.sendFollowUp();
  EXPECT_EQ(model.followUpInput(), "");
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 2 && !model.isStreaming(); }));
  // Gives a late piece that is still queued the chance to be delivered before the messages are
  // checked.
  testing::spinEventLoop(20);
  ASSERT_EQ(model.messages().size(), 5u);
  EXPECT_EQ(model.messages()[2].content, "partial");
  EXPECT_EQ(model.messages()[3].content, "more?");
  EXPECT_EQ(model.messages()[4].content, "second");
  EXPECT_FALSE(model.errorMessage());
  // The follow-up carried the partial reply as history.
  ASSERT_EQ(engine_.requests.size(), 2u);
  // System, first question, partial reply and follow-up; the new empty reply is not sent.
  ASSERT_EQ(engine_.requests[1].size(), 4u);
  EXPECT_EQ(engine_.requests[1][2].content, "partial");
}

// Pieces handed over while the GUI thread was busy are still in the reply after a stop.
TEST_F(AIResultViewModelTest, StopKeepsWhatWasHandedOverBeforeItWasShown) {
  engine_.holdOpen = true;
  engine_.pieces = {"abc", "def"};
  AIResultViewModel model(engine_.hooks());
  model.start("sys", "q", std::nullopt);
  while (!engine_.handedAll) std::this_thread::sleep_for(1ms);  // no event loop meanwhile
  // Both pieces are still queued, as no events were processed since start(). stop() has to take
  // them into the reply itself.
  model.stop();
  EXPECT_EQ(model.messages()[2].content, "abcdef");
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));
  testing::spinEventLoop(20);
  EXPECT_EQ(model.messages()[2].content, "abcdef");
  EXPECT_FALSE(model.errorMessage());
}

TEST_F(AIResultViewModelTest, StartingAgainLeavesTheEarlierReplyOutOfTheNewConversation) {
  engine_.holdOpen = true;
  engine_.pieces = {"old"};
  AIResultViewModel model(engine_.hooks());
  model.start("sys", "q1", std::nullopt);
  while (!engine_.handedAll) std::this_thread::sleep_for(1ms);  // "old" waits for the GUI thread
  // The first request sets this flag only once, before it starts to hold, so it can't turn true
  // again until the second request has handed over its piece.
  engine_.handedAll = false;
  engine_.pieces = {"new"};
  // No stop() in between: starting again has to end the held request by itself, which the count of
  // 2 at the end confirms.
  model.start("sys", "q2", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return engine_.handedAll && model.messages()[2].content == "new"; }));
  testing::spinEventLoop(20);
  EXPECT_EQ(model.messages()[1].content, "q2");
  EXPECT_EQ(model.messages()[2].content, "new");
  model.stop();
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 2; }));
}

// A burst that piled up while the GUI thread was busy is shown in slices, one per turn.
TEST_F(AIResultViewModelTest, ABurstIsShownOverSeveralTurns) {
  // 102400 + 2 bytes. In slices of at most 8192 bytes that takes 12 full ones and a rest of 4098,
  // hence the 13 growths below.
  engine_.pieces = {std::string(100 * 1024, 'a') + "\u00e9"};
  AIResultViewModel model(engine_.hooks());
  std::vector<qsizetype> growths;
  // Measured in UTF-8 bytes, since the size of a QString counts UTF-16 units.
  QObject::connect(&model, &AIResultViewModel::messageGrew,
                   [&](int, const QString& piece) { growths.push_back(piece.toUtf8().size()); });
  model.start("sys", "q", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_EQ(model.messages()[2].content, engine_.pieces[0]);
  EXPECT_GE(growths.size(), 13u);
  EXPECT_LE(*std::max_element(growths.begin(), growths.end()), 8 * 1024);
}

TEST_F(AIResultViewModelTest, AReplyPastTheWindowsCapStopsTheRequest) {
  engine_.holdOpen = true;
  // 12 pieces of 256 KiB offer 3 MiB, and the reply must end at exactly the cap.
  engine_.pieces.assign(12, std::string(256 * 1024, 'x'));
  AIResultViewModel model(engine_.hooks());
  model.start("sys", "q", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_EQ(model.messages()[2].content.size(), kLongestShownReply);
  EXPECT_EQ(model.errorMessage(), AIClientError::replyTooLarge().localizedDescription());
  // The flag is set only after the engine has seen the stop token, so the request is really ended
  // and not just ignored.
  ASSERT_TRUE(waitUntil([&] { return engine_.sawStop.load(); }));
}

TEST_F(AIResultViewModelTest, BlankFollowUpsAndBusyModelsSendNothing) {
  engine_.holdOpen = true;
  AIResultViewModel model(engine_.hooks());
  model.setFollowUpInput(" \n\t ");
  EXPECT_FALSE(model.canSend());
  model.sendFollowUp();
  EXPECT_TRUE(model.messages().empty());

  model.start("sys", "q", std::nullopt);
  // Text may be entered during a reply, but it stays in the input: once the request is stopped,
  // the same text makes canSend() true.
  model.setFollowUpInput("next");
  EXPECT_FALSE(model.canSend());
  model.sendFollowUp();
  EXPECT_EQ(model.messages().size(), 3u);
  // Makes sure the engine has been entered before the stop, so that the finished count waited for
  // below will reach 1.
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
  // The failed exchange stays in the conversation, its empty reply included.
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
  // A marker that shows whether a refused copy left the clipboard alone.
  QGuiApplication::clipboard()->setText("before");
  EXPECT_FALSE(model.copyLastReply());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(AIResultViewModelTest, ClosingTheWindowStopsTheRequestBeforeTheCallback) {
  engine_.holdOpen = true;
  // Starts as true, so the check below fails if the callback never runs.
  bool streamingAtClose = true;
  AIResultWindowController* closed = nullptr;
  auto* controller = new AIResultWindowController(
      "AI — test",
      [&](FeatureWindowController* c) {
        closed = static_cast<AIResultWindowController*>(c);
        // Read inside the callback, because the order matters: the request must have been stopped
        // before the owner hears of the closing.
        streamingAtClose = closed->viewModel().isStreaming();
      },
      engine_.hooks());
  controller->window()->show();
  controller->viewModel().start("sys", "q", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return controller->viewModel().messages()[2].content == "Hello, *world*"; }));
  controller->close();
  EXPECT_EQ(closed, controller);
  EXPECT_FALSE(streamingAtClose);
  // A request ended by closing counts as cancelled and shows no error.
  EXPECT_FALSE(controller->viewModel().errorMessage());
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));
  // The controller was made with new and close() doesn't delete it. deleteLater() takes effect in
  // the event loop run that follows.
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

  // Without pieces the reply stays empty, so the window keeps showing "…" until the request is
  // stopped.
  engine_.pieces = {};
  controller.viewModel().start("hidden system text", "the question", std::nullopt);
  EXPECT_EQ(send->text(), "Stop");
  EXPECT_FALSE(field->isEnabled());
  auto texts = [&] { return shownTexts(window); };
  EXPECT_FALSE(texts().join("|").contains("hidden system text"));
  EXPECT_TRUE(texts().contains("…"));
  ASSERT_TRUE(waitUntil([&] { return engine_.received(); }));
  // The same button sends or stops, depending on whether a reply is running.
  send->click();
  EXPECT_EQ(send->text(), "Send");
  EXPECT_TRUE(field->isEnabled());
  // A reply that was stopped while still empty no longer shows its placeholder.
  EXPECT_FALSE(texts().contains("…"));
  ASSERT_TRUE(waitUntil([&] { return engine_.finished == 1; }));
}

TEST_F(AIResultViewModelTest, RepliesAndQuestionsShowTheirInlineMarkdownAndAllTheirText) {
  // The code span is split in the middle of List<String>, so the Markdown has to be read from the
  // joined text and not piece by piece. Angle brackets stay literal text: neither <Str nor <b> may
  // vanish as a tag.
  engine_.pieces = {"In Java, declare `List<Str", "ing> names`", " and *x<y*\n<b>two</b>\n\nthree"};
  AIResultWindowController controller("AI", nullptr, engine_.hooks());
  controller.window()->show();
  controller.viewModel().start("sys", "Is x<y and y>z true?\n<p>second line</p>", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !controller.viewModel().isStreaming(); }));
  EXPECT_EQ(shownTexts(controller.window()),
            QStringList({"Is x<y and y>z true?\n<p>second line</p>",
                         "In Java, declare List<String> names and x<y\n<b>two</b>\n\nthree"}));
}

TEST_F(AIResultViewModelTest, AnEarlyFailureShowsItsErrorWithoutAnEmptyReply) {
  engine_.pieces = {};
  engine_.failure = AIError(AIClientError::missingAPIKey("DeepSeek"));
  AIResultWindowController controller("AI", nullptr, engine_.hooks());
  controller.window()->show();
  controller.viewModel().start("sys", "question", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !controller.viewModel().isStreaming(); }));
  auto shown = shownTexts(controller.window());
  // Sorted because the order in which the views are found is not what is tested.
  shown.sort();
  EXPECT_EQ(shown, QStringList({"Missing API Key for DeepSeek.", "question"}));
  int bubbles = 0;
  // Adds one for each visible bubble. Only the question has one; the error is shown outside of
  // them and the empty reply is hidden.
  for (auto* bubble : controller.window()->findChildren<QFrame*>("bubble")) bubbles += bubble->isVisibleTo(controller.window());
  EXPECT_EQ(bubbles, 1);
}

TEST_F(AIResultViewModelTest, ALongErrorWithoutSpacesWrapsInsideTheWindow) {
  engine_.pieces = {};
  // 190 characters stay below the 200 at which an HTTP body is cut, so the whole run without a
  // space has to be laid out.
  engine_.failure = AIError(AIClientError::httpError(502, std::string(190, 'x')));
  AIResultWindowController controller("AI", nullptr, engine_.hooks());
  controller.window()->show();
  controller.viewModel().start("sys", "q", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !controller.viewModel().isStreaming(); }));
  // Lets pending layout events run before sizes are measured.
  testing::spinEventLoop(50);
  auto* error = controller.window()->findChild<QTextBrowser*>("errorText");
  ASSERT_TRUE(error && error->isVisibleTo(controller.window()));
  // The text may be no wider than its view, give or take a pixel; otherwise part of it would lie
  // outside to the right.
  EXPECT_LE(error->document()->size().width(), error->viewport()->width() + 1);
  EXPECT_GE(error->height(), 3 * error->fontMetrics().lineSpacing());
  EXPECT_LE(error->mapTo(controller.window(), QPoint(error->width(), 0)).x(), controller.window()->width());
}

TEST(AILinksTest, OnlyWebAndMailLinksOpen) {
  for (const char* ok : {"https://example.com/a", "http://example.com", "mailto:a@example.com"}) {
    EXPECT_TRUE(isOpenableAILink(ok)) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "quorvane://x", "smb://host/share",
                          "https://", "ftp://example.com"}) {
    EXPECT_FALSE(isOpenableAILink(bad)) << bad;
  }
}

// The real engine, switched on, against `server`.
AIEngineHooks serviceHooks(const testing::LocalHttpServer& server, AIAPIProvider provider) {
  AIEngineHooks hooks = AIEngineHooks::standard();
  // Only the config is replaced; the answering hook stays the standard one. The URL is copied into
  // the hook, but the server must keep running while a request is open.
  hooks.config = [baseURL = server.url("/v1"), provider] {
    AIConfig config;
    config.enabled = true;
    config.apiProvider = provider;
    config.baseURL = baseURL;
    config.model = "m";
    return config;
  };
  return hooks;
}

// The window's request against a real streaming service: the pieces arrive in one reply.
TEST_F(AIResultViewModelTest, StreamsFromAChatService) {
  // Builds one server-sent event holding {"choices":[{"delta":{"content":text}}]}; the blank line
  // marks its end.
  auto piece = [](std::string_view text) {
    return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", text}}}}}}}).dump() + "\n\n";
  };
  // The handler writes body on a server thread while the test reads it on its own.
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
  // The openai provider needs a stored key before it sends anything; the isolated environment
  // keeps this one out of the user's own store.
  ASSERT_TRUE(AISecretStore::shared().setAPIKey("sk-test", AIAPIProvider::openai));
  AIResultViewModel model(serviceHooks(server, AIAPIProvider::openai));
  model.start("sys", "explain", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
  EXPECT_EQ(model.messages()[2].content, "Streamed");
  std::lock_guard guard(lock);
  EXPECT_NE(body.find("\"explain\""), std::string::npos);
}

// A server that answers 200 with a web page has given no reply.
TEST_F(AIResultViewModelTest, AnEmptyReplyIsAFailure) {
  testing::LocalHttpServer server([&](httplib::Server& s, testing::LocalHttpServer&) {
    s.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
      // The page has no "data:" line, so no piece is ever handed over, and the status 200 alone
      // must not pass for a reply.
      res.set_content("<html><body>Welcome</body></html>", "text/html");
    });
  });
  AIResultViewModel model(serviceHooks(server, AIAPIProvider::ollama));
  model.start("sys", "explain", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !model.isStreaming(); }));
  EXPECT_EQ(model.errorMessage(), "The AI service returned an empty reply.");
}

}  // namespace
}  // namespace quorvane
