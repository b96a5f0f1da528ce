/*
 * Runs the streaming chat call against small HTTP servers on this machine and checks the reply,
 * the delivered pieces and what was sent. The fixture stores a key, builds a config pointing at a
 * server and gathers the callback's pieces, while the server's handler records the request.
 * Servers run on their own threads, so what they record is shared state. The tests cover stream
 * parsing, key handling, redirects, size limits, timeouts, cancellation and proxies.
 */
#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "Quorvane/ai/ai_client.h"
#include "Quorvane/ai/ai_secret_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::LocalHttpServer;

// Builds one complete stream event; the blank line ends it. The extra brace level makes "choices"
// a one-element array: piece("Hel") gives data: {"choices":[{"delta":{"content":"Hel"}}]} and two
// newlines.
std::string piece(std::string_view text) {
  return "data: " + json({{"choices", {{{"delta", {{"content", text}}}}}}}).dump() + "\n\n";
}

// What the server saw of each request.
struct Seen {
  // Handlers write on a server thread while the test reads on its own.
  std::mutex lock;
  int requests = 0;
  std::string authorization;
  bool hadAuthorization = false;
  std::string contentType;
  std::string body;

  // Counts every request but keeps the headers and body of the latest one only, so after a
  // redirect the fields describe the last hop.
  void record(const httplib::Request& request) {
    std::lock_guard guard(lock);
    ++requests;
    // A missing header also reads as an empty value, so its presence is kept separately.
    hadAuthorization = request.has_header("Authorization");
    authorization = request.get_header_value("Authorization");
    contentType = request.get_header_value("Content-Type");
    body = request.body;
  }
};

class ChatCompletionsTest : public ::testing::Test {
 protected:
  // Runs before each test, so a test that needs no key or a malformed one must overwrite this one.
  void SetUp() override { ASSERT_TRUE(AISecretStore::shared().setAPIKey("sk-test", provider_)); }

  AIConfig configFor(const LocalHttpServer& server, std::string path = "/v1") const {
    AIConfig config;
    config.apiProvider = provider_;
    config.baseURL = server.url(path);
    config.model = "test-model";
    return config;
  }

  // Serves `chunks` (or `status` with a body of `chunks`) on /v1/chat/completions.
  std::unique_ptr<LocalHttpServer> serve(std::vector<std::string> chunks, int status = 200,
                                         std::chrono::milliseconds gap = 5ms) {
    // The chunks are captured by copy because the handler runs after serve() has returned. The
    // fixture is captured by pointer for seen_, so the server must not outlive the test.
    return std::make_unique<LocalHttpServer>([=, this](httplib::Server& s, LocalHttpServer&) {
      s.Post("/v1/chat/completions", [=, this](const httplib::Request& req, httplib::Response& res) {
        seen_.record(req);
        res.status = status;
        if (status == 401) res.set_header("WWW-Authenticate", "Bearer");
        LocalHttpServer::streamChunks(res, chunks, gap);
      });
    });
  }

  // Pieces are appended to pieces_ and not cleared between calls, so a test that asks twice sees
  // both replies there. The default stop token can never be stopped.
  AIResult<std::string> ask(const AIConfig& config, const ChatCompletionsOptions& options = {},
                            std::stop_token stop = {}) {
    const std::vector<AIChatMessage> messages = {{.role = "user", .content = "hi"}};
    return chatCompletions(
        messages, config, [this](const std::string& p) { pieces_.push_back(p); }, stop, options);
  }

  testing::IsolatedEnvironment home_;
  // Some tests compare error texts word for word, so the language is fixed.
  testing::ScopedEnv language_{"LANGUAGE", "en_US"};
  AIAPIProvider provider_ = AIAPIProvider::openai;
  Seen seen_;
  std::vector<std::string> pieces_;
};

TEST_F(ChatCompletionsTest, StreamsPiecesSplitAnywhere) {
  const std::string zhong = "\xE4\xB8\xAD";  // 中, split between two chunks below
  const std::string first = piece("Hel"), second = piece("lo " + zhong);
  // One past the start of the character cuts it after its first byte: E4 ends one chunk, and B8 AD
  // begins the next.
  const auto split = second.find(zhong) + 1;
  // Only three of these lines carry text. Comments, other fields, deltas with missing, null or
  // empty content, an empty "choices" and broken JSON are all passed over. "data:" may lack its
  // space, a line may end in CR LF, and the end marker may have spaces around it. Nothing after
  // that marker counts.
  auto server = serve({
      ": keep-alive comment\n",
      "event: message\n",
      first.substr(0, 10),
      first.substr(10),
      second.substr(0, split),
      second.substr(split) + "data:" + json({{"choices", {{{"delta", {{"content", "!"}}}}}}}).dump() +
          "\r\n",
      "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n",
      "data: {\"choices\":[]}\n",
      "data: not json\n",
      "  data: [DONE]  \n",
      piece("never read"),
  });
  const auto reply = ask(configFor(*server));
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "Hello " + zhong + "!");
  // Pieces follow the events, not the network chunks, and empty content does not reach the
  // callback.
  EXPECT_EQ(pieces_, (std::vector<std::string>{"Hel", "lo " + zhong, "!"}));

  std::lock_guard guard(seen_.lock);
  EXPECT_EQ(seen_.authorization, "Bearer sk-test");
  EXPECT_EQ(seen_.contentType, "application/json");
  const json body = json::parse(seen_.body);
  EXPECT_EQ(body["model"], "test-model");
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["messages"], json::parse(R"([{"role":"user","content":"hi"}])"));
}

TEST_F(ChatCompletionsTest, BytesThatAreNotUTF8BecomeReplacementCharacters) {
  // The literal is broken after \xFF because "b" is a hex digit and would otherwise be read as
  // part of the escape. The one bad byte becomes U+FFFD, which is EF BF BD in UTF-8.
  auto server = serve({"data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF" "b\"}}]}\n"});
  const auto reply = ask(configFor(*server));
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "a\xEF\xBF\xBD" "b");
}

TEST_F(ChatCompletionsTest, ABodyWithoutDoneReturnsWhatCameIncludingAnUnterminatedLastLine) {
  // The second event has no newline, so the end of the body has to flush the line still being
  // held.
  auto server = serve({piece("one"), "data: " + json({{"choices", {{{"delta", {{"content", "two"}}}}}}}).dump()});
  const auto reply = ask(configFor(*server));
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "onetwo");
}

TEST_F(ChatCompletionsTest, BodiesThatAreNoStreamGiveAnEmptyReply) {
  // The second body is an ordinary JSON reply with no "data:" line. With status 200 neither body
  // is an error.
  for (std::vector<std::string> body :
       {std::vector<std::string>{}, std::vector<std::string>{R"({"choices":[{"message":{"content":"x"}}]})"}}) {
    auto server = serve(body);
    const auto reply = ask(configFor(*server));
    ASSERT_TRUE(reply) << reply.error().localizedDescription();
    EXPECT_EQ(*reply, "");
  }
  EXPECT_TRUE(pieces_.empty());
}

TEST_F(ChatCompletionsTest, FailingStatusCarriesWholeLinesUpTo301Characters) {
  std::vector<std::string> tenLines;
  for (int i = 0; i < 10; ++i) tenLines.push_back(std::string(50, static_cast<char>('a' + i)) + "\n");
  std::string seven;
  // Six lines make 300 characters, still short of 301, so the seventh is taken whole and gives
  // 350. The eighth to tenth are left out.
  for (int i = 0; i < 7; ++i) seven += std::string(50, static_cast<char>('a' + i));

  struct Case {
    int status;
    std::vector<std::string> body;
    std::string text;
  } cases[] = {
      {500, tenLines, seven},
      {401, {"<html>\n<body>Unauthorized</body>\n", "</html>"}, "<html><body>Unauthorized</body></html>"},
      {429, {}, ""},
  };
  for (const auto& c : cases) {
    auto server = serve(c.body, c.status);
    const auto reply = ask(configFor(*server));
    ASSERT_FALSE(reply) << c.status;
    ASSERT_EQ(reply.error().kind, AIErrorKind::client) << reply.error().localizedDescription();
    // The line breaks are dropped when the lines are joined, as the 401 case shows, and an empty
    // body gives an empty text.
    EXPECT_EQ(reply.error().client, AIClientError::httpError(c.status, c.text));
  }
  EXPECT_EQ(AIClientError::httpError(429, "").localizedDescription(), "AI API error (429): ");
}

TEST_F(ChatCompletionsTest, NoKeyIsMissingAPIKeyAndNothingIsSent) {
  auto server = serve({piece("x")});
  // A blank key removes the one stored by SetUp.
  ASSERT_TRUE(AISecretStore::shared().setAPIKey("", provider_));
  AIConfig config = configFor(*server);
  config.baseURL = "not a url";  // the key is looked at first
  const auto reply = ask(config);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().client, AIClientError::missingAPIKey("OpenAI"));
  EXPECT_EQ(seen_.requests, 0);
}

TEST_F(ChatCompletionsTest, OllamaWithoutKeySendsNoAuthorization) {
  auto server = serve({piece("local")});
  AIConfig config = configFor(*server);
  // SetUp stored its key under another provider, so this one has none, and here that is no error.
  config.apiProvider = AIAPIProvider::ollama;
  const auto reply = ask(config);
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "local");
  EXPECT_FALSE(seen_.hadAuthorization);
}

TEST_F(ChatCompletionsTest, KeysNeverTravelInTheClearOrInBrokenHeaders) {
  testing::LogCapture log;
  AIConfig config;
  config.apiProvider = provider_;
  // A documentation address: a connection attempt would hang, so the refusal must come first.
  config.baseURL = "http://192.0.2.1/v1";
  auto reply = ask(config);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().client, AIClientError::insecureEndpoint());

  // Plain http to this machine is allowed even with a key, so the call gets as far as checking the
  // key itself.
  config.baseURL = "http://localhost:9/v1";
  // Saving trims only the ends, so the line break in the middle is stored. Sent as it is, it would
  // end the Authorization header and start a second one.
  ASSERT_TRUE(AISecretStore::shared().setAPIKey("sk-a\r\nX-Injected: 1", provider_));
  reply = ask(config);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().client, AIClientError::invalidAPIKey());
  // Neither the error text nor the log may repeat any part of the key.
  EXPECT_EQ(reply.error().localizedDescription().find("sk-a"), std::string::npos);
  EXPECT_EQ(log.text().find("sk-"), std::string::npos);
}

TEST_F(ChatCompletionsTest, ARedirectToAnotherOriginGoesWithoutTheKey) {
  Seen other;
  // Declared before the redirecting server, whose handler refers to it, so it is destroyed after
  // that server. Its different port makes it a different origin.
  LocalHttpServer target([&](httplib::Server& s, LocalHttpServer&) {
    s.Post("/elsewhere/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
      other.record(req);
      LocalHttpServer::streamChunks(res, {piece("moved"), "data: [DONE]\n"});
    });
  });
  LocalHttpServer origin([&](httplib::Server& s, LocalHttpServer&) {
    s.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
      seen_.record(req);
      // Status 307 keeps the method and the body, so the next hop is again a POST with the same
      // JSON.
      res.set_redirect("/v2/chat/completions", 307);
    });
    s.Post("/v2/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
      seen_.record(req);
      res.set_redirect(target.url("/elsewhere/chat/completions"), 307);
    });
  });
  const auto reply = ask(configFor(origin));
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "moved");
  // Both hops on the first server count. The header checked next comes from the second hop, as
  // each record overwrites the one before.
  EXPECT_EQ(seen_.requests, 2);
  EXPECT_EQ(seen_.authorization, "Bearer sk-test");  // the same origin keeps it
  EXPECT_EQ(other.requests, 1);
  EXPECT_FALSE(other.hadAuthorization);
  EXPECT_EQ(json::parse(other.body)["model"], "test-model");
}

TEST_F(ChatCompletionsTest, OverlongLinesAndRepliesAreErrorsNotCuts) {
  ChatCompletionsOptions options;
  options.maxLineBytes = 1024;
  options.maxReplyBytes = 64 * 1024;
  {
    // One line of 6 + 4096 = 4102 bytes breaks the 1024-byte line limit while staying far below
    // the reply limit, so only the line limit can fail here.
    auto server = serve({"data: " + std::string(4096, 'x')});
    const auto reply = ask(configFor(*server), options);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().client, AIClientError::replyTooLarge());
  }
  {
    // Each event is 56 bytes, 112,000 in all, against a limit of 65,536. The text alone is only
    // 20,000 bytes and would fit, so the limit has to count the bytes received.
    std::vector<std::string> many(2000, piece("0123456789"));
    // With the default gap of 5 ms, 2000 chunks would take about ten seconds.
    auto server = serve(many, 200, 0ms);
    const auto reply = ask(configFor(*server), options);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().client, AIClientError::replyTooLarge());
  }
}

TEST_F(ChatCompletionsTest, AStalledStreamEndsAtTheIdleTimeoutKeepingItsPieces) {
  LocalHttpServer server([&](httplib::Server& s, LocalHttpServer& self) {
    s.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
        // The finished event must be delivered before the timeout; the broken-off line after it
        // must not be.
        const std::string first = piece("partial") + "data: {\"choi";  // no newline after this
        sink.write(first.data(), first.size());
        // Keeps the connection open and silent, so the client has to give up by itself.
        self.stallUntilShutdown(10s);
        return false;
      });
    });
  });
  ChatCompletionsOptions options;
  options.idleTimeout = 300ms;
  const auto started = std::chrono::steady_clock::now();
  const auto reply = ask(configFor(server), options);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, AIErrorKind::transport);
  EXPECT_EQ(reply.error().localizedDescription(), "The request timed out.");
  // The stall may last 10 s, so ending within 5 s shows that the idle timeout ended the call and
  // not the server.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(pieces_, std::vector<std::string>{"partial"});
}

TEST_F(ChatCompletionsTest, StopFromAnotherThreadCancelsAStreamOnAWorker) {
  std::atomic<bool> sent{false};
  LocalHttpServer server([&](httplib::Server& s, LocalHttpServer& self) {
    s.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
        const std::string first = piece("before");
        sink.write(first.data(), first.size());
        sent = true;
        self.stallUntilShutdown(10s);
        return false;
      });
    });
  });
  const AIConfig config = configFor(server);
  // Written by the worker and read only after join(), so it needs no lock of its own.
  std::optional<AIResult<std::string>> result;
  // Tells the test that the stream is under way, so that the stop arrives in the middle of it and
  // not before the request.
  std::atomic<int> delivered{0};
  // jthread hands its own stop token to the function, so request_stop() below reaches the running
  // call.
  std::jthread worker([&](std::stop_token stop) {
    result = chatCompletions({{.role = "user", .content = "hi"}}, config,
                             [&](const std::string&) { ++delivered; }, stop);
  });
  while (delivered == 0) std::this_thread::sleep_for(5ms);
  const auto stopped = std::chrono::steady_clock::now();
  worker.request_stop();
  worker.join();
  // Well below the 10 s stall: the stop has to interrupt a read that is waiting for data.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_TRUE(result->error().isCancellation());
  // No further piece may be delivered after the stop.
  EXPECT_EQ(delivered, 1);
}

TEST_F(ChatCompletionsTest, RunsOnAThreadPoolThread) {
  auto server = serve({piece("pooled"), "data: [DONE]\n"});
  const AIConfig config = configFor(*server);
  std::optional<AIResult<std::string>> result;
  // A pool thread runs no event loop of its own, so the call cannot count on one already running.
  QThreadPool pool;
  pool.start([&] { result = chatCompletions({{.role = "user", .content = "hi"}}, config); });
  // The result may be read only once the pool is done; the 10 s limit turns a hang into a failure.
  ASSERT_TRUE(pool.waitForDone(10000));
  ASSERT_TRUE(result && *result) << (result ? result->error().localizedDescription() : "no result");
  EXPECT_EQ(**result, "pooled");
}

TEST_F(ChatCompletionsTest, GoesThroughTheDesktopsProxyButNeverForThisMachine) {
  std::string proxiedTarget;
  LocalHttpServer proxy([&](httplib::Server& s, LocalHttpServer&) {
    s.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
      // For plain http a proxy receives the whole URL as the request target, not just the path.
      proxiedTarget = req.target;
      LocalHttpServer::streamChunks(res, {piece("via proxy")});
    });
  });
  testing::ScopedEnv httpProxy("http_proxy", proxy.url(""));
  AIConfig config;
  config.apiProvider = AIAPIProvider::ollama;  // no key: plain http elsewhere is allowed
  // Names under .invalid never resolve, so a reply can only have come through the proxy.
  config.baseURL = "http://quorvane.invalid/v1";
  auto reply = ask(config);
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "via proxy");
  EXPECT_EQ(proxiedTarget, "http://quorvane.invalid/v1/chat/completions");

  // The proxy variable is still set. Had this request gone through the proxy, the reply would be
  // "via proxy".
  auto server = serve({piece("direct")});
  config.baseURL = server->url("/v1");
  reply = ask(config);
  ASSERT_TRUE(reply) << reply.error().localizedDescription();
  EXPECT_EQ(*reply, "direct");
}

TEST_F(ChatCompletionsTest, NoServerIsATransportError) {
  AIConfig config;
  config.apiProvider = provider_;
  // Starting a server and closing it again gives a port on which nothing should be listening any
  // more.
  int port;
  { LocalHttpServer closed([](httplib::Server&, LocalHttpServer&) {}); port = closed.port(); }
  config.baseURL = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  const auto reply = ask(config);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, AIErrorKind::transport);
  EXPECT_FALSE(reply.error().localizedDescription().empty());
}

}  // namespace
}  // namespace quorvane
