// A local server streams a 115 KB Markdown reply in 4-character pieces into a real AI result
// window. Meanwhile another thread pings the GUI thread every 5 ms and we record how long each
// ping waits; at the end we print the pings' percentiles and how long after the server's first
// piece the whole reply was in the window, against the time the server took to send it.
// Usage: chat_stream_window_bench [microseconds between pieces, 0 = one burst] [rounds]
#include <QApplication>
#include <QTimer>

#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Quorvane/ai/ai_result_window_controller.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvane::AIConfig;

constexpr std::size_t kReplyBytes = 115 * 1024;
constexpr std::size_t kPieceCharacters = 4;

// Lines as a model writes them: prose with code spans, emphasis, now and then a blank line.
std::string makeReply() {
  static const char* const lines[] = {
      "In Java, declare `List<String> names = new ArrayList<>();` and add **each** name.",
      "The *generic* type `Map<K, V>` keeps keys unique; see [the docs](https://docs.oracle.com).",
      "  - Step three: call `names.forEach(System.out::println)` to print them.",
      "",
  };
  std::string reply;
  for (std::size_t i = 0; reply.size() < kReplyBytes; ++i) reply += std::string(lines[i % 4]) + "\n";
  reply.resize(kReplyBytes);
  return reply;
}

std::string piece(std::string_view text) {
  return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", text}}}}}}}).dump() + "\n\n";
}

struct Round {
  double serverMillis = 0;  // first piece sent to last piece sent
  double shownMillis = 0;   // first piece sent to the whole reply in the window
  std::vector<double> pingMillis;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const auto pace = std::chrono::microseconds(argc > 1 ? std::atol(argv[1]) : 200);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  const std::string reply = makeReply();
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < reply.size(); i += kPieceCharacters) chunks.push_back(piece(reply.substr(i, kPieceCharacters)));
  chunks.push_back("data: [DONE]\n\n");

  std::atomic<Clock::rep> firstSent{0}, lastSent{0};
  httplib::Server server;
  server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      auto next = Clock::now();
      firstSent = next.time_since_epoch().count();
      for (const auto& chunk : chunks) {
        if (!sink.write(chunk.data(), chunk.size())) return false;
        if (pace.count() > 0) {
          next += pace;
          std::this_thread::sleep_until(next);
        }
      }
      lastSent = Clock::now().time_since_epoch().count();
      sink.done();
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  quorvane::AIEngineHooks hooks = quorvane::AIEngineHooks::standard();
  hooks.config = [port] {
    AIConfig config;
    config.enabled = true;
    config.apiProvider = quorvane::AIAPIProvider::ollama;  // loopback, no key needed
    config.baseURL = "http://127.0.0.1:" + std::to_string(port) + "/v1";
    config.model = "bench";
    return config;
  };

  std::vector<Round> results;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    quorvane::AIResultWindowController window("AI bench", nullptr, hooks);
    window.window()->show();
    auto& model = window.viewModel();
    std::optional<Clock::time_point> shown;
    QObject::connect(&model, &quorvane::AIResultViewModel::messageGrew, &model, [&] {
      if (!shown && model.messages().back().content.size() == reply.size()) {
        // Counted once what was appended has also been laid out and painted.
        QTimer::singleShot(0, &model, [&] { shown = Clock::now(); });
      }
    });

    std::mutex pingLock;
    std::atomic<bool> pinging{true};
    std::thread pinger([&] {
      while (pinging) {
        const auto sent = Clock::now();
        QMetaObject::invokeMethod(&app, [&, sent] {
          if (firstSent.load() == 0) return;
          std::lock_guard guard(pingLock);
          round.pingMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }, Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });

    firstSent = 0;
    model.start("You are a bench.", "Explain generics.", std::nullopt);
    while (model.isStreaming() || !shown) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    pinging = false;
    pinger.join();
    QCoreApplication::processEvents();
    if (model.errorMessage() || model.messages().back().content != reply) {
      std::fprintf(stderr, "the reply did not arrive whole: %s\n", model.errorMessage().value_or("").c_str());
      return 1;
    }
    const auto first = Clock::time_point(Clock::duration(firstSent.load()));
    const auto last = Clock::time_point(Clock::duration(lastSent.load()));
    round.serverMillis = std::chrono::duration<double, std::milli>(last - first).count();
    round.shownMillis = std::chrono::duration<double, std::milli>(*shown - first).count();
    results.push_back(std::move(round));
  }
  server.stop();
  listener.join();

  std::printf("reply of %zu KB in %zu-character pieces (%zu pieces), %s, %d rounds\n", kReplyBytes / 1024,
              kPieceCharacters, chunks.size() - 1,
              pace.count() > 0 ? (std::to_string(pace.count()) + " us apart").c_str() : "in one burst", rounds);
  for (const auto& round : results) {
    std::printf("  server %.0f ms, whole reply shown after %.0f ms (%.2fx); GUI pings: %zu, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                round.serverMillis, round.shownMillis, round.shownMillis / std::max(round.serverMillis, 1.0),
                round.pingMillis.size(), percentile(round.pingMillis, 0.5), percentile(round.pingMillis, 0.99),
                percentile(round.pingMillis, 1.0));
  }
  return 0;
}
