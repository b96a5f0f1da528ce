/*
 * Drives the translator against an HTTP server on this machine and checks both what it sends and
 * what it reports back. A test sets up a server with a fixed reply, starts a translation and turns
 * the Qt event loop until the completion arrives; the server's handler meanwhile records the
 * request. Counting requests is how the tests tell a cached answer from a fetched one. Timeouts, a
 * vanished context and refused addresses get servers or translators of their own.
 */
#include "Quorvane/textrecognition/fast_translator.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <mutex>

#include "tests/support/local_http_server.h"
#include "tests/support/qt_wait.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Kind = TranslationErrorKind;

// A translation endpoint on 127.0.0.1 answering every request with `status` and `body`, and
// recording what it was asked.
struct Endpoint {
  // The default body has the endpoint's nested shape: a list of segments, each starting with its
  // translation and followed by the source text. The handler captures this, so an Endpoint has to
  // stay at the address where it was built.
  explicit Endpoint(int status = 200, std::string body = R"([[["Hello","你好",null,null,1]],null,"zh-CN"])")
      : server([this, status, body](httplib::Server& s, testing::LocalHttpServer&) {
          s.Get("/translate_a/single", [this, status, body](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads, so the lock keeps two requests from mixing
            // their records.
            std::lock_guard lock(mutex);
            ++requests;
            lastQuery = req.get_param_value("q");
            lastTarget = req.get_param_value("tl");
            lastAgent = req.get_header_value("User-Agent");
            paramsInOrder.clear();
            for (const auto& [name, value] : req.params) paramsInOrder += name + "=" + value + ";";
            res.status = status;
            res.set_content(body, "application/json");
          });
        }) {}

  QUrl base() const { return QUrl(QString::fromStdString(server.url(""))); }

  std::mutex mutex;
  int requests = 0;
  std::string lastQuery, lastTarget, lastAgent, paramsInOrder;
  // Declared last, so that it is built after the mutex and the records its handler writes to, and
  // is destroyed before them.
  testing::LocalHttpServer server;
};

// Makes the asynchronous call look synchronous: the completion fills result while waitUntil keeps
// events moving. The callback refers to locals of this function, and context ends along with them.
TranslationResult run(FastTranslator& translator, std::string_view text,
                      std::optional<std::string> target = std::nullopt) {
  QObject context;
  std::optional<TranslationResult> result;
  translator.translate(text, std::move(target), &context, [&](TranslationResult r) { result = std::move(r); });
  // Well above the 5 s that the translators here are given, so their own timeout is reported first
  // and this branch means that no completion came.
  if (!testing::waitUntil([&] { return result.has_value(); }, 20000)) {
    return std::unexpected(TranslationError{Kind::transport, "no completion"});
  }
  return *result;
}

TEST(FastTranslator, TranslatesThroughTheEndpoint) {
  Endpoint endpoint;
  FastTranslator translator({endpoint.base(), 5s});
  // No target is passed, so it is guessed from the two ideographs as "en". The blanks around the
  // text are gone from the query, and the cache lookup further down uses the trimmed text as well.
  const auto result = run(translator, "  你好 \n");
  ASSERT_TRUE(result) << result.error().localizedDescription();
  EXPECT_EQ(*result, "Hello");
  EXPECT_EQ(endpoint.lastQuery, "你好");
  EXPECT_EQ(endpoint.lastTarget, "en");
  EXPECT_EQ(endpoint.lastAgent, "Mozilla/5.0");
  EXPECT_EQ(translator.cacheSize(), 1u);

  // Served from the cache: the same text with the guessed target given explicitly.
  EXPECT_EQ(run(translator, "你好", "en").value_or(""), "Hello");
  EXPECT_EQ(endpoint.requests, 1);
  // Another target is another entry.
  EXPECT_EQ(run(translator, "你好", "zh-CN").value_or(""), "Hello");
  EXPECT_EQ(endpoint.requests, 2);
  EXPECT_EQ(translator.cacheSize(), 2u);
}

TEST(FastTranslator, TextReachesTheEndpointIntact) {
  Endpoint endpoint;
  FastTranslator translator({endpoint.base(), 5s});
  // Each of +, &, =, # and % has a meaning inside a URL. An unescaped + would arrive as a space, &
  // would end the parameter and # would end the query.
  ASSERT_TRUE(run(translator, "C++ & a=b #1 100%", "zh-CN"));
  EXPECT_EQ(endpoint.lastQuery, "C++ & a=b #1 100%");
  const QUrl url = translator.requestURL("x", "en");
  EXPECT_EQ(url.path(), "/translate_a/single");
  EXPECT_EQ(url.query(), "client=gtx&sl=auto&tl=en&dt=t&q=x");
}

// Blank input still completes, with an empty success, so a caller waiting for an answer is not
// left hanging.
TEST(FastTranslator, BlankTextSendsNothing) {
  Endpoint endpoint;
  FastTranslator translator({endpoint.base(), 5s});
  const auto result = run(translator, " \n\t ");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "");
  EXPECT_EQ(endpoint.requests, 0);
  EXPECT_EQ(translator.cacheSize(), 0u);
}

TEST(FastTranslator, BadRepliesAreErrorsAndNotCached) {
  struct Case {
    int status;
    std::string body;
    Kind kind;
  };
  const Case cases[] = {
      {200, "[]", Kind::cannotParseResponse},
      {200, "[5]", Kind::cannotParseResponse},
      {200, "[[[1],[null]]]", Kind::cannotParseResponse},
      {200, "<html>not json</html>", Kind::cannotParseResponse},
      {429, R"([[["x"]]])", Kind::badServerResponse},
      {503, "busy", Kind::badServerResponse},
  };
  // Every case gets a new endpoint and translator, so its request count and cache start from zero.
  for (const auto& c : cases) {
    Endpoint endpoint(c.status, c.body);
    FastTranslator translator({endpoint.base(), 5s});
    const auto first = run(translator, "hello");
    ASSERT_FALSE(first) << c.body;
    // The 429 case carries a body that could be parsed, so the status has to be judged before the
    // body.
    EXPECT_EQ(first.error().kind, c.kind) << c.body;
    EXPECT_FALSE(first.error().localizedDescription().empty());
    // The same text again must go out as a second request.
    EXPECT_FALSE(run(translator, "hello"));
    EXPECT_EQ(endpoint.requests, 2) << "a failure is never cached: " << c.body;
    EXPECT_EQ(translator.cacheSize(), 0u);
  }
}

TEST(FastTranslator, ParsesSegmentsAndSkipsOddOnes) {
  // The first string of each segment is joined on with nothing in between. A segment such as [7],
  // which has no string there, is passed over without losing its neighbours.
  EXPECT_EQ(FastTranslator::parseTranslation(R"([[["Hello, ","你好，"],[7],["world","世界"]],null])"),
            "Hello, world");
  // A reply of another shape gives an empty string here, not an error.
  EXPECT_EQ(FastTranslator::parseTranslation(R"({"a":1})"), "");
  EXPECT_EQ(FastTranslator::parseTranslation(R"(["x"])"), "");
}

TEST(FastTranslator, StalledServerTimesOut) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer& self) {
    s.Get("/translate_a/single", [&self](const httplib::Request&, httplib::Response& res) {
      // Holds the reply back far longer than the 300 ms the translator is given.
      self.stallUntilShutdown(10s);
      res.set_content("[]", "application/json");
    });
  });
  FastTranslator translator({QUrl(QString::fromStdString(server.url(""))), 300ms});
  const auto result = run(translator, "hello");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::timedOut);
}

TEST(FastTranslator, ClosedContextGetsNoAnswer) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer& self) {
    s.Get("/translate_a/single", [&self](const httplib::Request&, httplib::Response& res) {
      self.stallUntilShutdown(2s);
      res.set_content(R"([[["late"]]])", "application/json");
    });
  });
  FastTranslator translator({QUrl(QString::fromStdString(server.url(""))), 5s});
  bool called = false;
  {
    // The context lives just for this block. Turning the loop for 100 ms lets the request get
    // under way before the context is destroyed.
    QObject context;
    translator.translate("hello", "en", &context, [&](TranslationResult) { called = true; });
    testing::spinEventLoop(100);
  }
  testing::spinEventLoop(300);
  EXPECT_FALSE(called);
  EXPECT_EQ(translator.cacheSize(), 0u);
}

TEST(FastTranslator, EvictsTheOldestAfter200Entries) {
  Endpoint endpoint;
  FastTranslator translator({endpoint.base(), 5s});
  // Fills the cache to its limit with texts 0 to 199, one request each.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(run(translator, "text " + std::to_string(i), "en"));
  EXPECT_EQ(endpoint.requests, 200);
  ASSERT_TRUE(run(translator, "text 0", "en"));  // a hit does not renew it
  EXPECT_EQ(endpoint.requests, 200);
  // The 201st distinct text pushes out "text 0", the oldest, so the size stays at 200 and the
  // request count becomes 201. Asking for "text 0" again makes it 202 and pushes out "text 1",
  // while "text 199" is still a hit.
  ASSERT_TRUE(run(translator, "text 200", "en"));
  EXPECT_EQ(translator.cacheSize(), 200u);
  ASSERT_TRUE(run(translator, "text 0", "en"));
  EXPECT_EQ(endpoint.requests, 202) << "the first entry was evicted";
  ASSERT_TRUE(run(translator, "text 199", "en"));
  EXPECT_EQ(endpoint.requests, 202);
}

TEST(FastTranslator, OnlyHttpsLeavesTheMachine) {
  FastTranslator translator({QUrl("http://example.org"), 5s});
  const auto result = run(translator, "hello");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::insecureEndpoint);
  EXPECT_EQ(FastTranslator::publicBase().scheme(), "https");
}

}  // namespace
}  // namespace quorvane
