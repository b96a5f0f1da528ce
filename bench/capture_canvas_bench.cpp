// The capture canvas on a 4K display: the real CaptureCanvasView on the offscreen platform, fed
// synthetic mouse events, one 3840 x 2160 snapshot at 1x (3840 x 2160 points) and at 2x
// (1920 x 1080 points). Each iteration is one mouse move: the event handled and the window's
// changed area painted. Target: every move within 4 ms (a 240 Hz frame); `max_ms` is the slowest,
// `p99_ms` the slowest but one in a hundred, `median_ms` a typical move.
// The annotation cases (arrow, rectangle, pen, mosaic) draw over a 2000 x 1200 selection that
// holds five annotations already.
// Also the export of that selection with its annotations.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Quorvane/capture/capture_canvas_view.h"
#include "Quorvane/capture/capture_image_output.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

// Something like a desktop: gradients with fine detail, so copies and averages do real work.
const QImage& desktopPixels() {
  static const QImage image = [] {
    QImage made(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < made.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(made.scanLine(y));
      for (int x = 0; x < made.width(); ++x) row[x] = qRgb((x / 3) & 0xFF, (y / 2) & 0xFF, ((x ^ y) * 7) & 0xFF);
    }
    return made;
  }();
  return image;
}

QScreen* screenWithRatio(double dpr) {
  for (QScreen* s : QGuiApplication::screens()) {
    if (s->devicePixelRatio() == dpr) return s;
  }
  return nullptr;
}

// One canvas covering a 4K screen. Points are 1x pixels of the display, scaled to its points.
struct Canvas {
  double dpr;
  std::unique_ptr<CaptureCanvasView> view;

  explicit Canvas(double ratio) : dpr(ratio) {
    QScreen* screen = screenWithRatio(ratio);
    if (!screen || screen->geometry().width() * ratio < 3840) {
      // QT_QPA_PLATFORM set by the caller keeps the two 4K screens from being made.
      std::fprintf(stderr, "no 3840-pixel screen at %gx: run without QT_QPA_PLATFORM\n", ratio);
      std::exit(1);
    }
    QImage snapshot = desktopPixels();
    snapshot.setDevicePixelRatio(ratio);
    const QRectF frame(screen->geometry());
    view = std::make_unique<CaptureCanvasView>(
        nullptr, frame, snapshot, CaptureLaunchMode::freeze,
        std::vector<QRectF>{QRectF(frame.topLeft() + QPointF(200, 200) / ratio, QSizeF(1500, 900) / ratio)},
        [] {}, [](CaptureOutcome) {}, CanvasBackdrop(snapshot, frame.size(), ratio));
    view->setScreen(screen);
    view->setGeometry(screen->geometry());
    view->show();
    paintPending();
  }

  static void paintPending() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
  void send(QEvent::Type type, QPointF px, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local = px / dpr;
    QMouseEvent event(type, local, view->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &event);
    paintPending();
  }
  void press(QPointF px) { send(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton); }
  void drag(QPointF px) { send(QEvent::MouseMove, px, Qt::NoButton, Qt::LeftButton); }
  void hover(QPointF px) { send(QEvent::MouseMove, px, Qt::NoButton, Qt::NoButton); }
  void release(QPointF px) { send(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton); }
  void stroke(QPointF from, QPointF to) {
    press(from);
    drag((from + to) / 2);
    drag(to);
    release(to);
  }
  void key(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(view.get(), &event);
    paintPending();
  }

  // A 2000 x 1200 selection at (800, 400) with a rectangle, a pen stroke, a mosaic, a badge
  // and a text, and no tool chosen.
  void annotate() {
    stroke({800, 400}, {2800, 1600});
    key(Qt::Key_1, "1");
    stroke({900, 500}, {1400, 800});
    key(Qt::Key_4, "4");
    press({1000, 900});
    for (int i = 1; i <= 120; ++i) drag(QPointF(1000 + i * 8, 900 + (i % 7) * 9));
    release({1960, 900});
    key(Qt::Key_6, "6");
    stroke({2100, 900}, {2500, 1200});
    key(Qt::Key_7, "7");
    stroke({850, 450}, {850, 450});
    key(Qt::Key_8, "8");
    stroke({1700, 1300}, {1700, 1300});
    if (view->inlineTextField) {
      view->inlineTextField->setText(QStringLiteral("Check this value"));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
      QCoreApplication::sendEvent(view->inlineTextField.data(), &enter);
    }
    key(Qt::Key_8, "8");
  }
};

// One timed move (its own function, so a profiler can count just this).
[[gnu::noinline]] void oneMove(Canvas& canvas, QPointF point, bool withButton) {
  if (withButton) canvas.drag(point);
  else canvas.hover(point);
}

// Times each move of `next` (which gives the point of move i); `restart` runs untimed whenever
// `next` says a stroke is over.
template <typename Next, typename Restart>
void timeMoves(benchmark::State& run, Canvas& canvas, bool withButton, Next next, Restart restart) {
  std::vector<double> times;
  int i = 0;
  for (auto _ : run) {
    const auto point = next(i++);
    if (!point) {
      restart();
      run.SetIterationTime(0);
      continue;
    }
    const auto start = Clock::now();
    oneMove(canvas, *point, withButton);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    times.push_back(seconds);
    run.SetIterationTime(seconds);
  }
  if (times.empty()) return;
  // A typical move, the slowest but one in a hundred (a shared machine's preemptions land in the
  // very slowest), and the slowest.
  std::sort(times.begin(), times.end());
  const auto at = [&](double share) { return times[std::size_t(share * double(times.size() - 1))] * 1000; };
  run.counters["median_ms"] = at(0.5);
  run.counters["p99_ms"] = at(0.99);
  run.counters["max_ms"] = times.back() * 1000;
}

// Back and forth along a line, `steps` moves each way.
QPointF shuttle(QPointF from, QPointF to, int steps, int i) {
  const int phase = i % (2 * steps);
  const double t = double(phase < steps ? phase : 2 * steps - phase) / steps;
  return from + (to - from) * t;
}

void Hover(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  timeMoves(run, canvas, false, [](int i) -> std::optional<QPointF> {
    return shuttle({300, 300}, {3400, 1900}, 400, i);
  }, [] {});
}

void SelectionDrag(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  canvas.press({600, 500});
  timeMoves(run, canvas, true, [](int i) -> std::optional<QPointF> {
    return shuttle({900, 700}, {3300, 1900}, 300, i);
  }, [] {});
}

void Handle(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  canvas.annotate();
  canvas.press({2800, 1600});  // the bottom-right corner
  timeMoves(run, canvas, true, [](int i) -> std::optional<QPointF> {
    return shuttle({2800, 1600}, {3500, 2000}, 200, i);
  }, [] {});
}

void Arrow(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  canvas.annotate();
  canvas.key(Qt::Key_3, "3");
  canvas.press({1200, 1400});
  timeMoves(run, canvas, true, [](int i) -> std::optional<QPointF> {
    return shuttle({1300, 1350}, {2600, 600}, 200, i);
  }, [] {});
}

void Rect(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  canvas.annotate();
  canvas.key(Qt::Key_1, "1");
  canvas.press({900, 500});
  timeMoves(run, canvas, true, [](int i) -> std::optional<QPointF> {
    return shuttle({1300, 950}, {2700, 1550}, 200, i);
  }, [] {});
}

void Pen(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  canvas.annotate();
  canvas.key(Qt::Key_4, "4");
  constexpr int kMovesPerStroke = 400;
  canvas.press({1000, 1000});
  timeMoves(run, canvas, true, [](int i) -> std::optional<QPointF> {
    const int n = i % (kMovesPerStroke + 1);
    if (n == kMovesPerStroke) return std::nullopt;
    return QPointF(1000 + n * 4, 1000 + 150 * std::sin(n / 15.0));
  }, [&] {
    // The stroke ends and is undone, so every stroke is drawn over the same marks.
    canvas.release({2600, 1000});
    canvas.key(Qt::Key_Z, "z", Qt::ControlModifier);
    canvas.press({1000, 1000});
  });
}

void Mosaic(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  canvas.annotate();
  canvas.key(Qt::Key_6, "6");
  canvas.press({1100, 800});
  timeMoves(run, canvas, true, [](int i) -> std::optional<QPointF> {
    return shuttle({1300, 950}, {2700, 1550}, 200, i);
  }, [] {});
}


void Export2000x1200(benchmark::State& run) {
  Canvas canvas(double(run.range(0)));
  canvas.annotate();
  auto& interaction = canvas.view->interaction();
  for (auto _ : run) {
    auto image = interaction.renderSelection();
    if (!image) run.SkipWithError("render failed");
    benchmark::DoNotOptimize(image);
  }
}

// QUORVANE_BENCH_MOVES=N runs every mouse-move case exactly N moves (for instruction counts
// under callgrind, where timing cannot choose a count).
void registerCases() {
  const char* fixed = std::getenv("QUORVANE_BENCH_MOVES");
  const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
      {"Hover", Hover}, {"SelectionDrag", SelectionDrag}, {"Handle", Handle},
      {"Arrow", Arrow}, {"Rect", Rect}, {"Pen", Pen}, {"Mosaic", Mosaic}};
  for (const auto& [name, run] : cases) {
    auto* b = benchmark::RegisterBenchmark(name, run)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (fixed) b->Iterations(std::atoi(fixed));
  }
  benchmark::RegisterBenchmark("Export2000x1200", Export2000x1200)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

// Two 3840 x 2160 offscreen screens, at 1x and 2x, before the application starts.
void useFourKScreens() {
  if (std::getenv("QT_QPA_PLATFORM")) return;
  static std::string path = "/tmp/quorvane-bench-screens-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return;
  const std::string json =
      R"({"screens": [{"name": "one", "x": 0, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "dpr": 1},)"
      R"( {"name": "two", "x": 3840, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "dpr": 1}]})";
  const bool written = ::write(fd, json.data(), json.size()) == ssize_t(json.size());
  ::close(fd);
  if (!written) return;
  static const std::string platform = "offscreen:configfile=" + path;
  ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  ::setenv("QT_SCREEN_SCALE_FACTORS", "one=1;two=2", 1);
  std::atexit([] { ::unlink(path.c_str()); });
}

}  // namespace

int main(int argc, char** argv) {
  useFourKScreens();
  // The preferences and support folders of a throw-away home.
  char home[] = "/tmp/quorvane-bench-home-XXXXXX";
  if (::mkdtemp(home)) ::setenv("XDG_DATA_HOME", home, 1);
  QApplication app(argc, argv);
  registerCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  desktopPixels();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
