// The capture canvas repaints on every mouse move over a display-sized backing store. On a
// 4K display a repaint must fit a 240 Hz frame (4 ms): the loupe-only repaint while nothing is
// selected, and with a selection and ten annotations (two of them mosaics) while an arrow or a
// mosaic is drawn: the whole canvas, and only the area that changed.
// Also the export of a 2000 × 1200 selection with the same annotations.
// Each runs at 1× (3840 × 2160 points) and at 2× (1920 × 1080 points); the pixels are the same.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <cstdlib>
#include <vector>

#include "Quorvane/capture/capture_canvas_drawing.h"
#include "Quorvane/capture/capture_image_output.h"

namespace {

using namespace quorvane;

constexpr QSize kPixels(3840, 2160);

// Something like a desktop: gradients with fine detail, so copies and averages do real work.
QImage desktopSnapshot() {
  QImage image(kPixels, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      row[x] = qRgb((x / 3) & 0xFF, (y / 2) & 0xFF, ((x ^ y) * 7) & 0xFF);
    }
  }
  return image;
}

const QImage& snapshot() {
  static const QImage image = desktopSnapshot();
  return image;
}

CaptureAnnotation make(CaptureTool tool, QPointF start, QPointF end, int color, double scale) {
  CaptureAnnotation a;
  a.tool = tool;
  a.start = start / scale;
  a.end = end / scale;
  a.color = annotationPalette()[color];
  a.lineWidth = annotationLineWidths[1];
  return a;
}

// Ten annotations over a 2000 × 1200 selection at (800, 400) in 1× points.
std::vector<CaptureAnnotation> tenAnnotations(double scale) {
  std::vector<CaptureAnnotation> all;
  all.push_back(make(CaptureTool::rect, {900, 500}, {1400, 800}, 0, scale));
  all.push_back(make(CaptureTool::ellipse, {1500, 500}, {1900, 900}, 1, scale));
  all.push_back(make(CaptureTool::arrow, {1000, 1400}, {1600, 1000}, 2, scale));
  CaptureAnnotation pen = make(CaptureTool::pen, {}, {}, 3, scale);
  CaptureAnnotation glow = make(CaptureTool::highlighter, {}, {}, 2, scale);
  for (int i = 0; i < 120; ++i) {
    pen.points.push_back(QPointF(2000 + i * 5, 600 + (i % 7) * 9) / scale);
    glow.points.push_back(QPointF(900 + i * 8, 1500 + (i % 5) * 6) / scale);
  }
  all.push_back(pen);
  all.push_back(glow);
  CaptureAnnotation mosaic = make(CaptureTool::redact, {2100, 900}, {2500, 1200}, 0, scale);
  all.push_back(mosaic);
  mosaic.start = QPointF(1100, 850) / scale;
  mosaic.end = QPointF(1400, 1050) / scale;
  all.push_back(mosaic);
  CaptureAnnotation solid = make(CaptureTool::redact, {2300, 1300}, {2700, 1450}, 0, scale);
  solid.redactStyle = RedactStyle::solidBlack;
  all.push_back(solid);
  CaptureAnnotation badge = make(CaptureTool::number, {850, 450}, {850, 450}, 4, scale);
  badge.number = 3;
  all.push_back(badge);
  CaptureAnnotation text = make(CaptureTool::text, {1700, 1300}, {1700, 1300}, 5, scale);
  text.text = QStringLiteral("Check this value");
  all.push_back(text);
  return all;
}

struct Canvas {
  double scale;
  QRectF bounds;
  CanvasBackdrop backdrop;
  QImage store;  // the window's backing store
  MosaicTileCache cache;
  StrokeSpriteCache strokes;
  std::vector<CaptureAnnotation> annotations;

  explicit Canvas(double dpr)
      : scale(dpr),
        bounds(0, 0, kPixels.width() / dpr, kPixels.height() / dpr),
        backdrop(snapshot(), bounds.size(), dpr),
        store(kPixels, QImage::Format_ARGB32_Premultiplied),
        annotations(tenAnnotations(dpr)) {
    store.setDevicePixelRatio(dpr);
  }

  CanvasDrawState state() {
    return {.bounds = bounds,
            .snapshot = &snapshot(),
            .backdrop = &backdrop,
            .annotations = annotations,
            .mosaicTileCache = &cache,
            .strokeSpriteCache = &strokes};
  }

  void paint(const CanvasDrawState& state, const QRectF& exposed) {
    QPainter painter(&store);
    drawCanvas(painter, state, exposed);
  }
};

void MouseMoveNothingSelected(benchmark::State& run) {
  Canvas canvas(run.range(0));
  CanvasDrawState state = canvas.state();
  state.annotations = {};
  QPointF point(1000 / canvas.scale, 700 / canvas.scale);
  for (auto _ : run) {
    // The old and the new loupe areas, as one exposed rectangle.
    const QPointF next = point + QPointF(3, 2);
    const QRectF exposed =
        loupeArea(point, canvas.bounds).united(loupeArea(next, canvas.bounds));
    state.hoverMousePoint = next;
    canvas.paint(state, exposed);
    point = next.x() > canvas.bounds.width() - 300 ? QPointF(100, 100) : next;
  }
}
BENCHMARK(MouseMoveNothingSelected)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

enum class Repaint { whole, changed };

// An annotation being drawn over a selection with ten annotations: each mouse move moves its
// end and repaints either the whole canvas or only the old and new extents of what moved.
// A mosaic being dragged out is a new rectangle per move, so a tile is made each time.
void DrawingAnAnnotation(benchmark::State& run, CaptureTool tool, Repaint repaint) {
  Canvas canvas(run.range(0));
  CanvasDrawState state = canvas.state();
  state.selectionRect = QRectF(QPointF(800, 400) / canvas.scale, QSizeF(2000, 1200) / canvas.scale);
  CaptureAnnotation active = make(tool, {2400, 500}, {2600, 700}, 0, canvas.scale);
  state.activeAnnotation = &active;
  int step = 0;
  for (auto _ : run) {
    const QRectF before = annotationExtent(active);
    active.end = QPointF(2600 + step % 50, 700 + step % 30) / canvas.scale;
    canvas.paint(state, repaint == Repaint::whole ? canvas.bounds
                                                  : before.united(annotationExtent(active)));
    ++step;
  }
}
BENCHMARK_CAPTURE(DrawingAnAnnotation, arrow_whole, CaptureTool::arrow, Repaint::whole)
    ->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawingAnAnnotation, arrow_changed, CaptureTool::arrow, Repaint::changed)
    ->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawingAnAnnotation, mosaic_whole, CaptureTool::redact, Repaint::whole)
    ->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawingAnAnnotation, mosaic_changed, CaptureTool::redact, Repaint::changed)
    ->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void CropAndAnnotate2000x1200(benchmark::State& run) {
  Canvas canvas(run.range(0));
  const CanvasDrawState state = canvas.state();
  const QRectF selection(QPointF(800, 400) / canvas.scale, QSizeF(2000, 1200) / canvas.scale);
  const AnnotationDrawer drawer = [&](QPainter& painter, QPointF offset) {
    drawAllAnnotations(painter, state, offset);
  };
  for (auto _ : run) {
    auto image = cropAndAnnotate(snapshot(), drawer, canvas.bounds, selection);
    if (!image) run.SkipWithError("render failed");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(CropAndAnnotate2000x1200)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Fonts need a GUI application; no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  snapshot();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
