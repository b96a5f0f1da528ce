// A local server streams 10,000 small chat-completion pieces; we time, from the moment the
// server sends the first body byte, how long until the first piece is delivered and until the
// whole reply is in, for chatCompletions and for `curl -N` reading the same stream.
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>

// Streaming servers (nginx, Node, uvicorn) send small pieces at once; without this the
// server's Nagle delay, not the client, would set the first-piece time.
#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Quorvane/ai/ai_client.h"
#include "platform/process/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvane::AIChatMessage;
using quorvane::AIConfig;

constexpr int kPieces = 10000;
constexpr int kRounds = 15;

// Clock ticks taken on the server's side just before the first body write. Every request
// overwrites it, so runs must follow one another and read it before the next starts.
std::atomic<Clock::rep> firstByteSent{0};
// After the first piece the server pauses this long, or not at all.
std::chrono::milliseconds pauseAfterFirst{0};

struct Run {
  double firstPieceMicros;
  double totalMillis;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

Clock::time_point sentAt() { return Clock::time_point(Clock::duration(firstByteSent.load())); }

// Gives nothing unless the call succeeded and exactly `kPieces` pieces arrived, so a truncated
// stream never enters the medians.
std::optional<Run> runOurs(const std::string& base) {
  AIConfig config;
  config.apiProvider = quorvane::AIAPIProvider::ollama;  // loopback, no key needed
  config.baseURL = base;
  std::optional<Clock::time_point> first;
  std::size_t pieces = 0;
  std::optional<quorvane::AIResult<std::string>> reply;
  // The callback's plain variables are read only after the join, which also makes `end` the moment
  // the whole call has returned.
  std::thread worker([&] {
    reply = quorvane::chatCompletions({AIChatMessage{.role = "user", .content = "go"}}, config,
                                      [&](const std::string&) {
                                        if (!first) first = Clock::now();
                                        ++pieces;
                                      });
  });
  worker.join();
  const auto end = Clock::now();
  // `*reply` is the result inside the optional, so `!*reply` tests for an error from the call, not
  // for a missing value.
  if (!*reply || !first || pieces != kPieces) {
    std::fprintf(stderr, "our client failed: %s\n",
                 *reply ? "pieces missing" : reply->error().localizedDescription().c_str());
    return std::nullopt;
  }
  return Run{micros(*first - sentAt()), micros(end - sentAt()) / 1000};
}

// Times the raw bytes coming through curl's stdout pipe. `-N` turns off curl's output buffering,
// which would otherwise hold back the first piece. Pieces are not counted here; only an empty
// output counts as a failure.
std::optional<Run> runCurl(const std::string& url) {
  auto curl = quorvane::ChildProcess::start(
      "/usr/bin/curl", {"curl", "-N", "-s", "-X", "POST", "-H", "Content-Type: application/json",
                        "--data", "{}", url});
  if (!curl) {
    std::fprintf(stderr, "curl: %s\n", curl.error().message().c_str());
    return std::nullopt;
  }
  std::optional<Clock::time_point> first;
  char buffer[65536];
  for (;;) {
    pollfd fd{curl->standardOutput().get(), POLLIN, 0};
    ::poll(&fd, 1, 10000);
    const ssize_t n = ::read(curl->standardOutput().get(), buffer, sizeof buffer);
    if (n > 0) {
      if (!first) first = Clock::now();
      continue;
    }
    // EAGAIN means nothing is there to read yet, so it goes back to poll. A read of 0 is the end
    // of the output, and it leaves the loop, as other errors do.
    if (n < 0 && errno == EAGAIN) continue;
    break;
  }
  // Taken before waiting for the process, so curl's exit is not part of the total.
  const auto end = Clock::now();
  curl->waitFor(std::chrono::seconds(5));
  if (!first) return std::nullopt;
  return Run{micros(*first - sentAt()), micros(end - sentAt()) / 1000};
}

// Works on its own copy, so sorting leaves the caller's order alone. The list must not be empty;
// with 15 rounds it picks index 7, the middle one.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1) pauseAfterFirst = std::chrono::milliseconds(std::atoi(argv[1]));
  std::vector<std::string> chunks;
  for (int i = 0; i < kPieces; ++i) {
    // One server-sent event per piece: i = 12 gives the content "tok2 ". The blank line that ends
    // an event is in an ordinary literal because a raw one would keep the backslashes.
    chunks.push_back(R"(data: {"choices":[{"delta":{"content":"tok)" + std::to_string(i % 10) +
                     R"( "}}]})" "\n\n");
  }
  chunks.emplace_back("data: [DONE]\n\n");
  std::size_t bytes = 0;
  // Counts the JSON and event framing too: 10,000 events of 51 bytes plus 14 for the end marker
  // make 510,014 bytes, shown as 0.51 MB.
  for (const auto& chunk : chunks) bytes += chunk.size();

  httplib::Server server;
  server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      // Stamped inside the provider, so connecting and sending the request are left out of both
      // clients' times.
      firstByteSent = Clock::now().time_since_epoch().count();
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        // A failed write means the client is gone; returning false abandons the response.
        if (!sink.write(chunks[i].data(), chunks[i].size())) return false;
        if (i == 0 && pauseAfterFirst.count() > 0) std::this_thread::sleep_for(pauseAfterFirst);
      }
      sink.done();
      return true;
    });
  });
  // Binding first makes the port known before the listener thread starts; the wait below keeps the
  // first request from arriving too early.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/v1";

  std::vector<double> oursFirst, oursTotal, curlFirst, curlTotal;
  runOurs(base);  // warm-up
  runCurl(base + "/chat/completions");
  // The two clients alternate, so a slow spell on the machine affects both rather than one.
  for (int round = 0; round < kRounds; ++round) {
    const auto ours = runOurs(base);
    const auto curl = runCurl(base + "/chat/completions");
    if (!ours || !curl) return 1;
    oursFirst.push_back(ours->firstPieceMicros);
    oursTotal.push_back(ours->totalMillis);
    curlFirst.push_back(curl->firstPieceMicros);
    curlTotal.push_back(curl->totalMillis);
  }
  // Stopping the server makes `listen_after_bind` return, without which the join would block.
  server.stop();
  listener.join();

  const double mb = bytes / 1e6;
  std::printf("stream of %d pieces (%.2f MB), %s, median of %d rounds\n", kPieces, mb,
              pauseAfterFirst.count() > 0 ? "a pause after the first piece" : "in one burst",
              kRounds);
  // A positive difference means our client delivered its first piece later than curl.
  std::printf("first piece: ours %.0f us, curl -N %.0f us, difference %+.0f us\n",
              median(oursFirst), median(curlFirst), median(oursFirst) - median(curlFirst));
  // Medians are in milliseconds, hence the division by 1000: 20 ms would give 500,000 pieces/s and
  // 25.5 MB/s.
  std::printf("whole reply: ours %.1f ms (%.0f pieces/s, %.1f MB/s), curl -N %.1f ms (%.1f MB/s)\n",
              median(oursTotal), kPieces / (median(oursTotal) / 1000), mb / (median(oursTotal) / 1000),
              median(curlTotal), mb / (median(curlTotal) / 1000));
  return 0;
}
