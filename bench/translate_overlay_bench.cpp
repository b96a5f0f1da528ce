// The translation overlay against a local endpoint that answers at once: from the D-Bus
// Translate call to every sentence of a ten-sentence text shown translated, and a cache hit.
// Run under a session bus (dbus-run-session); the endpoint lives in this process.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <thread>

#include "Quorvane/app/dbus_doors.h"
#include "Quorvane/textrecognition/fast_translator.h"
#include "Quorvane/textrecognition/immersive_translate_view_model.h"
#include "Quorvane/textrecognition/translate_overlay_window_controller.h"

namespace {

using namespace quorvane;

// Answers translation requests inside the benchmark process, so the figures leave out the network
// and a real service. main starts it first and passes its address on through the environment
// before a benchmark runs. The first benchmark sends a D-Bus call to its own process, whose
// callback opens an overlay, and then watches the overlay's lines. The second stores one sentence
// and times asking for it again. Both wait in spinUntil, which runs the event loop on the main
// thread, so callbacks arrive while they wait.
struct Endpoint {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  Endpoint() {
    // Wraps the query in angle brackets within nested arrays: q=Hi gives [[["<Hi>"]]].
    server.Get("/translate_a/single", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("[[[\"<" + req.get_param_value("q") + ">\"]]]", "application/json");
    });
    // Bound before the thread starts, so the port is known as soon as the constructor returns.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Endpoint() {
    // stop() makes the listening call return; joining first would wait forever.
    server.stop();
    thread.join();
  }
};

void spinUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_TranslateCallToAllTranslationsShown(benchmark::State& state) {
  // Declared before `doors`, whose callback refers to it, so it outlives them.
  std::unique_ptr<TranslateOverlayWindowController> overlay;
  ApplicationDoors doors({.arriving = [] {},
                          .open = [](std::vector<std::string>, std::string) {},
                          .activate = [](std::string) {},
                          .translate =
                              [&](std::string text) {
                                overlay = std::make_unique<TranslateOverlayWindowController>(
                                    std::move(text), nullptr, [](FeatureWindowController*) {});
                                overlay->show();
                              },
                          .aiChat = [](std::string) {}});
  // The process must own the name itself, or the calls would go to another instance and no overlay
  // would appear here.
  if (doors.registerOnSessionBus() != ApplicationDoors::Registration::owned) {
    state.SkipWithError("no session bus");
    return;
  }
  // A caller of its own, as another process would be.
  QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "bench-caller");
  int round = 0;
  for (auto _ : state) {
    QString text;
    // Fresh sentences every round, so nothing comes from the cache.
    for (int i = 0; i < 10; ++i) text += QString("Sentence %1 of round %2.\n").arg(i).arg(round);
    ++round;
    overlay.reset();
    QDBusMessage call = QDBusMessage::createMethodCall("local.quorvane", "/local/quorvane",
                                                       "local.quorvane.Services", "Translate");
    call << text;
    // Asynchronous because this same thread has to run the event loop that serves the call; a
    // blocking call would wait for itself.
    QDBusPendingCall pending = caller.asyncCall(call);
    spinUntil([&] {
      if (!overlay) return false;
      const auto& lines = overlay->viewModel().lines();
      // The count is tested first, since all_of is true for an empty list and would end the round
      // too early.
      return lines.size() == 10 && std::all_of(lines.begin(), lines.end(),
                                              [](const auto& l) { return l.translated.has_value(); });
    });
  }
  overlay.reset();
}
// Real time, because much of the wait is spent outside this thread's CPU time.
BENCHMARK(BM_TranslateCallToAllTranslationsShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheHit(benchmark::State& state) {
  auto& translator = FastTranslator::shared();
  QObject context;
  bool done = false;
  translator.translate("A sentence worth keeping.", std::nullopt, &context, [&](TranslationResult) { done = true; });
  // The first request finishes before the timed loop, so its trip to the endpoint is not measured.
  spinUntil([&] { return done; });
  for (auto _ : state) {
    done = false;
    translator.translate("A sentence worth keeping.", std::nullopt, &context,
                         [&](TranslationResult r) { done = r.has_value(); });
    spinUntil([&] { return done; });
  }
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Constructed before the application object, and so destroyed after it.
  Endpoint endpoint;
  const std::string base = "http://127.0.0.1:" + std::to_string(endpoint.port);
  ::setenv("QUORVANE_TRANSLATE_BASE", base.c_str(), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
