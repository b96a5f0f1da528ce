#include "Quorvane/capture/capture_canvas_drawing.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <vector>

#include "Quorvane/capture/capture_image_output.h"

namespace quorvane {
namespace {

const QRectF kBounds(0, 0, 800, 600);

// A snapshot whose pixels are all the same mid grey: dimming shows as a darker grey.
QImage flatSnapshot(QSize size = {800, 600}, QRgb color = qRgb(200, 200, 200)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

QImage paint(const CanvasDrawState& state, QRectF exposed = kBounds, double dpr = 1) {
  QImage target(QSize(int(kBounds.width() * dpr), int(kBounds.height() * dpr)),
                QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(dpr);
  target.fill(qRgb(255, 0, 255));  // what an unpainted pixel looks like
  QPainter painter(&target);
  drawCanvas(painter, state, exposed);
  painter.end();
  return target;
}

int dimmed(int value) { return int(value * (1 - 0.36) + 0.5); }

CaptureAnnotation solidRedaction(QPointF start, QPointF end) {
  CaptureAnnotation redact;
  redact.tool = CaptureTool::redact;
  redact.redactStyle = RedactStyle::solidBlack;
  redact.start = start;
  redact.end = end;
  return redact;
}

TEST(FlipVertically, TurnsYUpIntoYDownAndBack) {
  const QRectF bounds(0, 0, 800, 600);
  EXPECT_EQ(flipVertically(QRectF(10, 20, 30, 40), bounds), QRectF(10, 540, 30, 40));
  EXPECT_EQ(flipVertically(QPointF(5, 0), bounds), QPointF(5, 600));
  const QRectF r(12.5, 33.25, 7, 9);
  EXPECT_EQ(flipVertically(flipVertically(r, bounds), bounds), r);
}

TEST(HandlePoints, BottomRowFirstAsTheUserSeesIt) {
  const auto points = handlePoints(QRectF(10, 20, 100, 50));
  EXPECT_EQ(points[0].first, ResizeHandle::bottomLeft);
  EXPECT_EQ(points[0].second, QPointF(10, 70));
  EXPECT_EQ(points[1].second, QPointF(60, 70));
  EXPECT_EQ(points[4].first, ResizeHandle::right);
  EXPECT_EQ(points[4].second, QPointF(110, 45));
  EXPECT_EQ(points[7].first, ResizeHandle::topRight);
  EXPECT_EQ(points[7].second, QPointF(110, 20));
}

TEST(SizeLabel, TextDropsFractions) {
  EXPECT_EQ(sizeLabelText(QRectF(0, 0, 640, 360)), "640 × 360");
  EXPECT_EQ(sizeLabelText(QRectF(3.2, 1, 99.9, 12.99)), "99 × 12");
}

TEST(SizeLabel, Placement) {
  const double width = sizeLabelRect(QRectF(100, 100, 640, 360), kBounds).width();
  ASSERT_GT(width, 14);
  struct Case {
    const char* what;
    QRectF rect;
    QPointF topLeft;
  };
  const Case cases[] = {
      {"above the selection", {100, 100, 300, 200}, {100, 100 - 6 - 21}},
      {"36 points from the top still fits above", {100, 36, 300, 200}, {100, 36 - 27}},
      {"34 points from the top goes inside", {100, 34, 300, 200}, {100, 34 + 6}},
      {"a full-height selection has it just inside its top edge", {100, 0, 300, 600}, {100, 6}},
      {"near the right edge", {790, 100, 640, 360}, {800 - width - 8, 100 - 27}},
      {"near the left edge", {2, 100, 5, 5}, {8, 100 - 27}},
  };
  for (const Case& c : cases) {
    const QRectF label = sizeLabelRect(c.rect, kBounds);
    EXPECT_NEAR(label.left(), c.topLeft.x(), 1e-9) << c.what;
    EXPECT_NEAR(label.top(), c.topLeft.y(), 1e-9) << c.what;
    EXPECT_EQ(label.height(), 21) << c.what;
  }
}

TEST(Loupe, FramePlacementNearEachEdgeAndCorner) {
  struct Case {
    const char* what;
    QPointF point;
    QPointF topLeft;
  };
  const Case cases[] = {
      {"below right of the pointer", {400, 300}, {418, 318}},
      {"near the right edge flips left", {700, 300}, {550, 318}},
      {"near the bottom edge flips above", {400, 500}, {418, 342}},
      {"bottom-right corner", {799, 599}, {649, 441}},
      {"top-left corner", {0, 0}, {18, 18}},
      {"halves round away from zero", {400.5, 300.5}, {419, 318}},
  };
  for (const Case& c : cases) {
    const QRectF frame = loupeFrame(c.point, kBounds);
    EXPECT_EQ(frame.topLeft(), c.topLeft) << c.what;
    EXPECT_EQ(frame.size(), QSizeF(132, 140)) << c.what;
    EXPECT_EQ(loupeArea(c.point, kBounds), frame.adjusted(-3, -3, 3, 3)) << c.what;
  }
}

TEST(Loupe, SampleStaysInsideTheImage) {
  const QImage snapshot = flatSnapshot({1600, 1200});  // 2×
  EXPECT_EQ(loupeSampleRect(snapshot, {400, 300}, kBounds), QRect(793, 595, 15, 11));
  EXPECT_EQ(loupeSampleRect(snapshot, {0, 0}, kBounds), QRect(0, 0, 15, 11));
  EXPECT_EQ(loupeSampleRect(snapshot, {799.9, 599.9}, kBounds), QRect(1585, 1189, 15, 11));
}

TEST(Loupe, MagnifiesThePixelsAndShowsTheirColour) {
  QImage snapshot = flatSnapshot();
  for (int y = 295; y < 306; ++y) {
    for (int x = 393; x < 408; ++x) snapshot.setPixel(x, y, qRgb(255, 0, 0));
  }
  QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    drawLoupe(painter, snapshot, {400, 300}, kBounds);
  }
  const QRectF frame = loupeFrame({400, 300}, kBounds);
  // The magnified area is the red sample; the strip is dark; the swatch is red too.
  EXPECT_EQ(target.pixel(int(frame.left() + 20), int(frame.top() + 20)), qRgb(255, 0, 0));
  EXPECT_LT(qGray(target.pixel(int(frame.right() - 10), int(frame.bottom() - 4))), 60);
  EXPECT_EQ(target.pixel(int(frame.left() + 13), int(frame.top() + 96 + 13)), qRgb(255, 0, 0));
  EXPECT_EQ(target.pixel(int(frame.left() - 3), int(frame.top() + 20)), qRgb(255, 255, 255));
}

TEST(StatusBanner, SitsCentredBelowTheTop) {
  const QString text = "Copied color #FF0000";
  const QRectF box = statusBannerRect(text, kBounds);
  EXPECT_NEAR(box.center().x(), 400, 1e-9);
  EXPECT_NEAR(box.bottom(), 64 + 7, 1e-9);  // the text's box ends 64 points below the top
  EXPECT_GT(box.width(), 28);
  EXPECT_GT(box.height(), 14 + 10);
}

TEST(DrawCanvas, NothingSelectedDimsTheWholeDisplayEvenly) {
  const QImage snapshot = flatSnapshot();
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 1);
  const QImage withBackdrop = paint({.bounds = kBounds, .snapshot = &snapshot, .backdrop = &backdrop});
  const QImage plain = paint({.bounds = kBounds});
  for (QPoint p : {QPoint(0, 0), QPoint(400, 300), QPoint(799, 599), QPoint(12, 580)}) {
    EXPECT_EQ(withBackdrop.pixel(p), qRgb(dimmed(200), dimmed(200), dimmed(200))) << p.x();
    EXPECT_EQ(qAlpha(plain.pixel(p)), 255) << p.x();
    EXPECT_EQ(plain.pixel(p), plain.pixel(0, 0)) << p.x();
  }
}

TEST(DrawCanvas, TheSelectionStaysClearWithABorderGripsAndASizeLabel) {
  const QImage snapshot = flatSnapshot();
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 1);
  const QRectF selection(200, 200, 300, 200);
  const QImage image = paint({.bounds = kBounds,
                              .snapshot = &snapshot,
                              .backdrop = &backdrop,
                              .selectionRect = selection,
                              .hoverMousePoint = QPointF(300, 300)});
  EXPECT_EQ(image.pixel(350, 300), qRgb(200, 200, 200));  // inside: clear
  EXPECT_EQ(image.pixel(100, 100), qRgb(dimmed(200), dimmed(200), dimmed(200)));
  const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
  EXPECT_NEAR(QColor(image.pixel(260, 200)).hue(), accent.hue(), 3);  // the border
  EXPECT_EQ(image.pixel(200, 300), qRgb(255, 255, 255));           // the left grip's white
  const QRectF label = sizeLabelRect(selection, kBounds);
  EXPECT_LT(qGray(image.pixel(int(label.left() + 2), int(label.center().y()))), 60);
  // With a settled selection there is no loupe.
  const QRectF loupe = loupeFrame({300, 300}, kBounds);
  EXPECT_EQ(image.pixel(int(loupe.center().x()), int(loupe.top() + 20)), qRgb(200, 200, 200));
}

TEST(DrawCanvas, AHoveredWindowIsOutlinedInCyanWithoutGrips) {
  const QImage snapshot = flatSnapshot();
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 1);
  const QImage image = paint({.bounds = kBounds,
                              .snapshot = &snapshot,
                              .backdrop = &backdrop,
                              .hoverWindowRect = QRectF(100, 100, 400, 300)});
  EXPECT_EQ(image.pixel(300, 250), qRgb(200, 200, 200));
  const QRgb border = image.pixel(300, 100);
  EXPECT_GT(qBlue(border), qRed(border));
  EXPECT_NE(image.pixel(100, 250), qRgb(255, 255, 255));  // no grip
}

TEST(DrawCanvas, TheLoupeFollowsThePointerWhileNothingIsSettled) {
  const QImage snapshot = flatSnapshot();
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 1);
  const QRectF loupe = loupeFrame({300, 300}, kBounds);
  const QPoint strip(int(loupe.right() - 8), int(loupe.bottom() - 4));
  CanvasDrawState state{.bounds = kBounds,
                        .snapshot = &snapshot,
                        .backdrop = &backdrop,
                        .hoverMousePoint = QPointF(300, 300)};
  EXPECT_LT(qGray(paint(state).pixel(strip)), 40);
  state.selectionRect = QRectF(100, 100, 300, 300);
  state.isDraggingSelection = true;
  EXPECT_LT(qGray(paint(state).pixel(strip)), 40);
  state.isDraggingSelection = false;
  state.activeResizeHandle = ResizeHandle::top;
  EXPECT_LT(qGray(paint(state).pixel(strip)), 40);
}

TEST(DrawCanvas, OnlyTheExposedAreaIsPainted) {
  const QImage snapshot = flatSnapshot();
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 2);
  const QRectF exposed = loupeArea({300, 300}, kBounds);
  const QImage image = paint({.bounds = kBounds,
                              .snapshot = &snapshot,
                              .backdrop = &backdrop,
                              .hoverMousePoint = QPointF(300, 300)},
                             exposed, 2);
  EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 255));
  EXPECT_EQ(image.pixel(int(exposed.left() * 2 + 1), int(exposed.top() * 2 + 1)),
            qRgb(dimmed(200), dimmed(200), dimmed(200)));
}

TEST(CanvasBackdrop, PaintsEveryPixelAFractionalAreaTouches) {
  const QImage snapshot = flatSnapshot({1200, 900});
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 1.5);
  QImage target(1200, 900, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(1.5);
  target.fill(qRgb(255, 0, 255));
  {
    QPainter painter(&target);
    backdrop.draw(painter, QRectF(11, 11, 21, 21), QRectF(15, 15, 5, 5));
  }
  // 11 × 1.5 = 16.5: device pixels 16 to 47 are touched.
  const QRgb dim = qRgb(dimmed(200), dimmed(200), dimmed(200));
  EXPECT_EQ(target.pixel(16, 16), dim);
  EXPECT_EQ(target.pixel(47, 47), dim);
  EXPECT_EQ(target.pixel(15, 16), qRgb(255, 0, 255));
  EXPECT_EQ(target.pixel(48, 47), qRgb(255, 0, 255));
  EXPECT_EQ(target.pixel(25, 25), qRgb(200, 200, 200));  // inside the clear hole
}

TEST(DrawCanvas, AnEditedTextIsLeftOutAndAHoveredOneIsOutlined) {
  std::vector<CaptureAnnotation> annotations(2);
  for (std::size_t i = 0; i < 2; ++i) {
    annotations[i].tool = CaptureTool::text;
    annotations[i].start = annotations[i].end = QPointF(250, 150.0 + 100 * i);
    annotations[i].color = annotationPalette()[4];
    annotations[i].text = "Note";
  }
  const QImage snapshot = flatSnapshot({800, 600}, qRgb(0, 0, 0));
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 1);
  const QImage image = paint({.bounds = kBounds,
                              .snapshot = &snapshot,
                              .backdrop = &backdrop,
                              .selectionRect = QRectF(200, 100, 400, 300),
                              .annotations = annotations,
                              .hoveredTextAnnotationIndex = 1,
                              .editingTextAnnotationIndex = 0});
  const QRectF edited = textAnnotationBounds(annotations[0]);
  EXPECT_EQ(image.pixel(edited.center().toPoint()), qRgb(0, 0, 0));
  const QRectF hovered = textAnnotationBounds(annotations[1]);
  EXPECT_GT(qGray(image.pixel(int(hovered.left() + 1), int(hovered.center().y()))), 200);
  // The dashed outline runs 2 points outside the label: some of its pixels are lit.
  int lit = 0;
  const int y = int(hovered.top() - 2);
  for (int x = int(hovered.left() + 6); x < int(hovered.right() - 6); ++x) {
    lit += image.pixel(x, y) != qRgb(0, 0, 0);
  }
  EXPECT_GT(lit, 3);
  EXPECT_LT(lit, int(hovered.width() - 12));  // dashed, not solid
}

TEST(DrawCanvas, TheActiveAnnotationIsDrawnAboveTheCommittedOnes) {
  const CaptureAnnotation committed = solidRedaction({300, 250}, {400, 350});
  CaptureAnnotation active;
  active.tool = CaptureTool::number;
  active.start = active.end = {350, 300};
  active.color = annotationPalette()[3];
  const QImage snapshot = flatSnapshot();
  const CanvasBackdrop backdrop(snapshot, kBounds.size(), 1);
  const std::vector<CaptureAnnotation> annotations{committed};
  const QImage image = paint({.bounds = kBounds,
                              .snapshot = &snapshot,
                              .backdrop = &backdrop,
                              .selectionRect = QRectF(200, 200, 300, 200),
                              .annotations = annotations,
                              .activeAnnotation = &active});
  EXPECT_EQ(image.pixel(310, 260), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(340, 300), annotationPalette()[3].rgba());
}

TEST(DrawCanvas, TheBannerIsDrawn) {
  const QImage image = paint({.bounds = kBounds, .statusBanner = QString("Hello")});
  const QRectF box = statusBannerRect("Hello", kBounds);
  EXPECT_LT(qGray(image.pixel(int(box.left() + 3), int(box.center().y()))), 20);
}

TEST(StrokeSpriteCache, CopiesLookLikeTheStrokeDrawnAfresh) {
  CaptureAnnotation pen;
  pen.tool = CaptureTool::highlighter;
  pen.color = annotationPalette()[1];
  pen.lineWidth = 3.6;
  for (int i = 0; i < 40; ++i) pen.points.push_back(QPointF(100.3 + i * 4.1, 200.7 + (i % 5) * 6.2));
  for (double dpr : {1.0, 1.5, 2.0}) {
    const auto render = [&](StrokeSpriteCache* cache) {
      QImage target(QSize(int(400 * dpr), int(300 * dpr)), QImage::Format_ARGB32_Premultiplied);
      target.setDevicePixelRatio(dpr);
      target.fill(Qt::white);
      QPainter painter(&target);
      painter.setRenderHint(QPainter::Antialiasing);
      if (!cache || !cache->draw(painter, pen)) drawAnnotation(painter, pen, {}, {});
      return target;
    };
    StrokeSpriteCache cache;
    const QImage direct = render(nullptr);
    EXPECT_EQ(render(&cache), direct) << dpr;
    EXPECT_EQ(render(&cache), direct) << dpr;  // from the cache
    EXPECT_EQ(cache.size(), 1u) << dpr;
  }
}

TEST(StrokeSpriteCache, LeavesOtherKindsAndTurnedPaintersToTheCaller) {
  StrokeSpriteCache cache;
  QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&target);
  CaptureAnnotation rect;
  rect.tool = CaptureTool::rect;
  rect.end = {50, 50};
  EXPECT_FALSE(cache.draw(painter, rect));
  CaptureAnnotation pen;
  pen.tool = CaptureTool::pen;
  pen.points = {{10, 10}, {60, 60}};
  painter.rotate(10);
  EXPECT_FALSE(cache.draw(painter, pen));
  EXPECT_EQ(cache.size(), 0u);
}

TEST(DrawAllAnnotations, ExportsTheAnnotationsOverTheCut) {
  const std::vector<CaptureAnnotation> annotations{solidRedaction({110, 110}, {150, 130})};
  const QImage snapshot = flatSnapshot({1600, 1200});
  MosaicTileCache cache;
  const CanvasDrawState state{.bounds = kBounds,
                              .snapshot = &snapshot,
                              .annotations = annotations,
                              .mosaicTileCache = &cache};
  const auto out = cropAndAnnotate(
      snapshot, [&](QPainter& painter, QPointF offset) { drawAllAnnotations(painter, state, offset); },
      kBounds, QRectF(100, 100, 100, 50));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), QSize(200, 100));
  EXPECT_EQ(out->pixel(20, 20), qRgb(0, 0, 0));
  EXPECT_EQ(out->pixel(19, 19), qRgb(200, 200, 200));
  EXPECT_EQ(out->pixel(99, 59), qRgb(0, 0, 0));
  EXPECT_EQ(out->pixel(100, 60), qRgb(200, 200, 200));
}

}  // namespace
}  // namespace quorvane
