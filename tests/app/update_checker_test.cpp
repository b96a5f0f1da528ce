/*
 * Runs update checks against a local HTTP server and checks which release or error kind each
 * answer becomes, then tests version parsing and comparison by table. runCheck turns the callback
 * into a plain return value by running a Qt event loop until the completion has stored its result.
 * The server answers at release.json inside the folder that is passed as the page, so the checker
 * has to derive the file's address from the page's. The version tables need neither server nor
 * event loop.
 */
#include "Quorvane/app/update_checker.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <optional>

#include "tests/support/local_http_server.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Kind = UpdateCheckErrorKind;

const QUrl kPage(QStringLiteral("https://example.invalid/downloads/latest/"));

// Runs one check against `page` and waits for its completion.
UpdateCheckResult runCheck(const QUrl& page, std::chrono::milliseconds timeout = 5s) {
  QObject context;
  QEventLoop loop;
  std::optional<UpdateCheckResult> result;
  // The lambda writes to locals of this function, which is sound because the function doesn't
  // return before the loop ends.
  UpdateChecker::check(page, timeout, &context, [&](UpdateCheckResult r) {
    result = std::move(r);
    loop.quit();
  });
  // A safety net for a completion that never comes. At 20 s it is well beyond the 5 s default, so
  // the checker's own timeout is reported first. A completion that ran before exec() would have
  // its quit() lost, and the wait would then last the full 20 s.
  QTimer::singleShot(20s, &loop, &QEventLoop::quit);
  loop.exec();
  // The detail text tells this case apart from a real transport failure in a test's output.
  if (!result) return std::unexpected(UpdateCheckError{Kind::transport, "no completion"});
  return *result;
}

QUrl serverPage(const testing::LocalHttpServer& server) {
  return QUrl(QString::fromStdString(server.url("/downloads/latest/")));
}

void serveRelease(httplib::Server& s, int status, std::string body,
                  std::string type = "application/json") {
  // Captured by copy, because the handler runs long after this function's parameters are gone.
  s.Get("/downloads/latest/release.json", [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, type.c_str());
  });
}

TEST(UpdateCheck, ReadsThePublishedRelease) {
  // Declared before the server, so they outlive the handler that writes to them. They are read
  // only after the answer has arrived.
  std::string accept, agent;
  testing::LocalHttpServer server([&](httplib::Server& s, testing::LocalHttpServer&) {
    s.Get("/downloads/latest/release.json", [&](const httplib::Request& req, httplib::Response& res) {
      accept = req.get_header_value("Accept");
      agent = req.get_header_value("User-Agent");
      res.set_content(R"({"tag_name":"v99.1","html_url":"https://example.org/r/99","body":"x"})",
                      "application/json");
    });
  });
  auto result = runCheck(serverPage(server));
  ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
  EXPECT_EQ(result->tagName, "v99.1");
  EXPECT_EQ(result->htmlURL, QUrl("https://example.org/r/99"));
  // Holds as long as the running version is below 99.1.
  EXPECT_TRUE(result->isNewer);
  EXPECT_EQ(accept, "application/json");
  EXPECT_EQ(agent, "Quorvane/" + UpdateChecker::currentVersion());
}

// The file's own address answers with a redirect, so a result proves that it was followed.
TEST(UpdateCheck, OlderReleaseAfterRedirectIsNotNewer) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer&) {
    s.Get("/downloads/latest/release.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/elsewhere/release.json");
    });
    s.Get("/elsewhere/release.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"tag_name":"v0.0.1","html_url":"https://example.org/old"})",
                      "application/json");
    });
  });
  auto result = runCheck(serverPage(server));
  ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
  EXPECT_EQ(result->tagName, "v0.0.1");
  EXPECT_FALSE(result->isNewer);
}

TEST(UpdateCheck, OnlySecureLinksAreTakenFromTheFile) {
  const char* links[] = {"http://example.org/r", "javascript:alert(1)", "file:///etc/passwd",
                         "not a url at all", "", "https://"};
  for (const char* link : links) {
    const std::string body =
        std::string(R"({"tag_name":"v1","html_url":")") + link + R"("})";
    testing::LocalHttpServer server(
        [&](httplib::Server& s, testing::LocalHttpServer&) { serveRelease(s, 200, body); });
    const QUrl page = serverPage(server);
    auto result = runCheck(page);
    ASSERT_TRUE(result.has_value()) << link;
    EXPECT_EQ(result->htmlURL, page) << link;
  }
}

TEST(UpdateCheck, BadResponsesAreErrors) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    Kind expected;
  };
  // The 404 carries a perfectly valid release, so the status has to be judged before the body. The
  // last body is valid JSON too: its padding alone is 1 << 20 = 1048576 bytes, and the text around
  // it takes it past 1 MiB, so size is the one thing that can fail it.
  const Case cases[] = {
      {"not found", 404, R"({"tag_name":"v9","html_url":"https://e.org"})", Kind::badServerResponse},
      {"server error", 500, "oops", Kind::badServerResponse},
      {"not modified", 304, "", Kind::badServerResponse},
      {"not JSON", 200, "<html>release</html>", Kind::decodingFailed},
      {"an array", 200, "[1,2]", Kind::decodingFailed},
      {"no html_url", 200, R"({"tag_name":"v9"})", Kind::decodingFailed},
      {"no tag_name", 200, R"({"html_url":"https://e.org"})", Kind::decodingFailed},
      {"tag is a number", 200, R"({"tag_name":9,"html_url":"https://e.org"})", Kind::decodingFailed},
      {"body over 1 MiB", 200,
       R"({"tag_name":"v9","html_url":"https://e.org","pad":")" + std::string(1 << 20, 'x') + "\"}",
       Kind::badServerResponse},
  };
  for (const auto& c : cases) {
    testing::LocalHttpServer server(
        [&](httplib::Server& s, testing::LocalHttpServer&) { serveRelease(s, c.status, c.body); });
    auto result = runCheck(serverPage(server));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind, c.expected) << c.name;
  }
}

// The handler holds its answer back, so the 300 ms limit ends the check. runCheck's safety net
// would report transport, so timedOut can only come from the checker.
TEST(UpdateCheck, StalledServerTimesOut) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer& self) {
    s.Get("/downloads/latest/release.json", [&self](const httplib::Request&, httplib::Response& res) {
      self.stallUntilShutdown();
      res.set_content("{}", "application/json");
    });
  });
  const auto started = std::chrono::steady_clock::now();
  auto result = runCheck(serverPage(server), 300ms);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(UpdateCheck, NoServerIsATransportError) {
  int port = 0;
  {
    // Started just to get a free port. Once the block ends nothing listens there, and the
    // connection fails.
    testing::LocalHttpServer server([](httplib::Server&, testing::LocalHttpServer&) {});
    port = server.port();
  }
  auto result = runCheck(QUrl(QString("http://127.0.0.1:%1/downloads/latest/").arg(port)));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::transport);
  testing::ScopedEnv language("LANGUAGE", "en");
  EXPECT_NE(result.error().localizedDescription().find(result.error().detail), std::string::npos);
  // An empty detail would be "found" in any message, so the check above means something only
  // together with this one.
  EXPECT_FALSE(result.error().detail.empty());
}

// The context dies while the request is still waiting. The answer comes about 500 ms later and the
// loop runs for 800 ms, so a completion that ignored the context would have time to run. The flag
// is declared outside the block and stays valid for it.
TEST(UpdateCheck, GoneContextIsNeverCalled) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer& self) {
    s.Get("/downloads/latest/release.json", [&self](const httplib::Request&, httplib::Response& res) {
      self.stallUntilShutdown(500ms);
      res.set_content(R"({"tag_name":"v1","html_url":"https://e.org"})", "application/json");
    });
  });
  bool called = false;
  {
    QObject context;
    UpdateChecker::check(serverPage(server), 5s, &context, [&](UpdateCheckResult) { called = true; });
  }
  QEventLoop loop;
  QTimer::singleShot(800ms, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(called);
}

TEST(UpdateCheck, BuiltInPageIsTheSecureDownloadsFolder) {
  const QUrl page = UpdateChecker::downloadPage();
  EXPECT_EQ(page.scheme(), "https");
  EXPECT_EQ(page.path(), "/downloads/latest/");
}

TEST(VersionComponents, Table) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> expected;
  };
  // Surrounding space and a leading v of either case are dropped, and so are empty parts:
  // "vv1..2.V" gives 1 and 2. A part that isn't a whole number counts as 0 instead of ending the
  // list, so "1.2a.3" gives 1, 0, 3. One sign is allowed, two are not. The largest 64-bit value is
  // kept, and one more than it becomes 0.
  const Case cases[] = {
      {"v1.2.0", {1, 2, 0}},
      {"  V2.0\n", {2, 0}},
      {"1.3.0-beta", {1, 3, 0}},
      {"vv1..2.V", {1, 2}},
      {"", {}},
      {"release", {0}},
      {"+4.-2.+-1.-", {4, -2, 0, 0}},
      {"9223372036854775807.9223372036854775808", {9223372036854775807, 0}},
      {"1.2a.3", {1, 0, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateChecker::versionComponents(c.text), c.expected) << c.text;
}

TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts compare as numbers, so 1.10 is above 1.9, and missing parts count as 0, so 1.2 equals
  // 1.2.0. "1.3.0-beta" parses to 1, 3, 0 and therefore ties with 1.3.0: a beta's user is not told
  // of the final release as newer.
  const Case cases[] = {
      {"v1.2.0", "1.1.9", 1}, {"v1.2", "1.2.0", 0},  {"1.10", "1.9", 1},
      {"1.9", "1.10", -1},    {" V2.0 ", "2.0", 0}, {"1.3.0-beta", "1.3.0", 0},
      {"", "0.3.3", -1},      {"beta", "0.0.1", -1}, {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateChecker::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace quorvane
