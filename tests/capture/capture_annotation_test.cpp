/*
 * Checks the sizes and outlines of capture annotations, the pixels they paint, and the mosaic
 * tiles used for redactions. Most drawing tests build an annotation with a helper, paint it on a
 * white canvas through drawn(), and compare whole images or single pixels; the rest call the
 * measuring functions directly. Annotation coordinates are points, and the canvas has one pixel
 * per point, so a coordinate can be looked up as a pixel. Mosaic redactions also need a
 * MosaicSource, which points to a snapshot and a tile cache that must both outlive the drawing.
 */
#include "Quorvane/capture/capture_annotation.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Quorvane/capture/capture_image_output.h"

namespace quorvane {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// Uses the first palette colour and, unless told otherwise, the middle one of the three line
// widths. An omitted end stays at (0, 0).
CaptureAnnotation annotation(CaptureTool tool, QPointF start, QPointF end = {},
                             double width = 3.6) {
  CaptureAnnotation a;
  a.tool = tool;
  a.start = start;
  a.end = end;
  a.color = annotationPalette()[0];
  a.lineWidth = width;
  return a;
}

// Start and end both sit on the anchor, the way the clamping tests place a label.
CaptureAnnotation textAnnotation(QString text, QPointF anchor, double width = 3.6) {
  CaptureAnnotation a = annotation(CaptureTool::text, anchor, anchor, width);
  a.text = std::move(text);
  return a;
}

QImage canvas(int width = 200, int height = 200) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(kWhite);
  return image;
}

// The offset is subtracted from the annotation's coordinates before painting. The painter is ended
// by hand because locals are destroyed only after the return value is made, and a painter must not
// still be active on an image that is handed out.
QImage drawn(const CaptureAnnotation& a, QPointF offset = {}, const MosaicSource& mosaics = {}) {
  QImage image = canvas();
  QPainter painter(&image);
  drawAnnotation(painter, a, offset, mosaics);
  painter.end();
  return image;
}

bool blank(const QImage& image) { return image == canvas(image.width(), image.height()); }

// Black and white pixels in turn.
QImage checkerboard(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // (0, 0) is white and (1, 0) black. Averaging a block of these gives grey, so a pure black or
    // white pixel under a mosaic is an original pixel showing through.
    for (int x = 0; x < width; ++x) image.setPixel(x, y, (x + y) % 2 ? 0xFF000000 : kWhite);
  }
  return image;
}

TEST(AnnotationModel, PaletteWidthsAndRawValues) {
  const double expected[6][3] = {{0.96, 0.24, 0.26}, {0.99, 0.56, 0.14}, {0.98, 0.80, 0.12},
                                 {0.16, 0.78, 0.42}, {0.18, 0.50, 0.98}, {0.14, 0.16, 0.20}};
  for (int i = 0; i < 6; ++i) {
    const QColor c = annotationPalette()[i];
    // QColor keeps 16 bits a channel, so the values come back rounded; a step is about 0.000015,
    // well within the tolerance.
    EXPECT_NEAR(c.redF(), expected[i][0], 1e-4) << i;
    EXPECT_NEAR(c.greenF(), expected[i][1], 1e-4) << i;
    EXPECT_NEAR(c.blueF(), expected[i][2], 1e-4) << i;
    EXPECT_EQ(c.alphaF(), 1) << i;
  }
  EXPECT_EQ(annotationLineWidths, (std::array<double, 3>{2.2, 3.6, 5.8}));
  EXPECT_EQ(int(CaptureTool::text), 8);
  EXPECT_EQ(int(RedactStyle::solidBlack), 1);
  EXPECT_EQ(CaptureAnnotation{}.number, std::nullopt);
}

TEST(AnnotationModel, SizesFollowTheLineWidth) {
  struct Row {
    double w, highlighter, block, badge, badgeFont, font;
  };
  // The rows follow simple rules in the width w: highlighter 4.2w, mosaic block 6 + 1.6w, badge 22
  // + 1.4w, badge font 0.54 of the badge, and text 12 + 1.6w. For w = 3.6 the badge is 22 + 5.04 =
  // 27.04 and its font 14.6016.
  const Row rows[] = {{2.2, 9.24, 9.52, 25.08, 13.5432, 15.52},
                      {3.6, 15.12, 11.76, 27.04, 14.6016, 17.76},
                      {5.8, 24.36, 15.28, 30.12, 16.2648, 21.28}};
  for (const Row& r : rows) {
    EXPECT_NEAR(highlighterStrokeWidth(r.w), r.highlighter, 1e-9) << r.w;
    EXPECT_NEAR(mosaicBlockSize(r.w), r.block, 1e-9) << r.w;
    EXPECT_NEAR(badgeDiameter(r.w), r.badge, 1e-9) << r.w;
    EXPECT_NEAR(badgeFontSize(r.w), r.badgeFont, 1e-9) << r.w;
    EXPECT_NEAR(textFontSize(r.w), r.font, 1e-9) << r.w;
  }
}

TEST(Arrow, HeadLength) {
  struct Case {
    double length, width, head;
  };
  // The rows fit 4.6 times the width, at least 12 and at most 0.45 of the arrow's length. Width
  // 2.2 would give 10.12 and is raised to 12; width 5.8 would give 26.68, but on a 40-point arrow
  // it is held to 18.
  const Case cases[] = {{100, 2.2, 12}, {40, 5.8, 18}, {100, 3.6, 16.56}, {100, 5.8, 26.68}};
  for (const Case& c : cases) {
    EXPECT_NEAR(arrowHeadLength(c.length, c.width), c.head, 1e-9) << c.length << " " << c.width;
  }
}

TEST(Arrow, PolygonWidensFromTailToHead) {
  const auto polygon = arrowPolygon({0, 0}, {100, 0}, 3.6);
  ASSERT_TRUE(polygon);
  // The head is 4.6 × 3.6 = 16.56 long, so it begins at 100 - 16.56 = 83.44. The half-widths are
  // 0.28, 0.85 and 2.1 times the line width: 1.008 at the tail, 3.06 where the shaft meets the
  // head, and 7.56 at the head's corners. The points run up one side to the tip and back along the
  // other, so the order matters here.
  const QPolygonF expected({{0, 1.008}, {83.44, 3.06}, {83.44, 7.56}, {100, 0}, {83.44, -7.56},
                            {83.44, -3.06}, {0, -1.008}});
  ASSERT_EQ(polygon->size(), expected.size());
  for (qsizetype i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR((*polygon)[i].x(), expected[i].x(), 1e-9) << i;
    EXPECT_NEAR((*polygon)[i].y(), expected[i].y(), 1e-9) << i;
  }
  // Thin lines keep the minimum half-widths.
  const auto thin = arrowPolygon({0, 0}, {0, 50}, 0.5);
  ASSERT_TRUE(thin);
  // This arrow is vertical, so its half-widths lie along x. By the factors above a 0.5 line would
  // give 0.14, 0.425 and 1.05, each below its minimum.
  EXPECT_NEAR(std::abs((*thin)[0].x()), 0.8, 1e-9);
  EXPECT_NEAR(std::abs((*thin)[1].x()), 2.2, 1e-9);
  EXPECT_NEAR(std::abs((*thin)[2].x()), 5.5, 1e-9);
}

TEST(Arrow, TwoPointsOrShorterDrawsNothing) {
  // The limit is inclusive: a length of exactly 2 gives no polygon, and 2.1 gives one. The drawn
  // arrow from (10, 10) to (11, 11) is about 1.41 long.
  EXPECT_FALSE(arrowPolygon({10, 10}, {12, 10}, 3.6));
  EXPECT_TRUE(arrowPolygon({10, 10}, {12.1, 10}, 3.6));
  EXPECT_TRUE(blank(drawn(annotation(CaptureTool::arrow, {10, 10}, {11, 11}))));
  EXPECT_FALSE(blank(drawn(annotation(CaptureTool::arrow, {10, 10}, {110, 60}))));
}

TEST(DrawAnnotation, ShapesDrawnBackwardsLookTheSame) {
  for (CaptureTool tool : {CaptureTool::rect, CaptureTool::ellipse}) {
    const QImage forwards = drawn(annotation(tool, {20, 30}, {150, 120}));
    EXPECT_FALSE(blank(forwards));
    EXPECT_EQ(forwards, drawn(annotation(tool, {150, 120}, {20, 30})));
    // The other diagonal of the same box: x and y have to be put in order separately.
    EXPECT_EQ(forwards, drawn(annotation(tool, {150, 30}, {20, 120})));
  }
}

TEST(DrawAnnotation, RectIsAStrokeOnly) {
  const QImage image = drawn(annotation(CaptureTool::rect, {20, 30}, {150, 120}));
  // The 3.6-wide stroke is centred on x = 20 and covers 18.2 to 21.8, so this pixel lies fully
  // inside it.
  EXPECT_NE(image.pixel(20, 75), kWhite);   // on the left edge
  EXPECT_EQ(image.pixel(85, 75), kWhite);   // inside
  EXPECT_EQ(image.pixel(10, 75), kWhite);   // outside
}

// An annotation moved by some distance and drawn with that distance as offset must match the
// unmoved one pixel for pixel. Pen strokes are tested apart because they live in points rather
// than in start and end.
TEST(DrawAnnotation, TheOffsetShiftsEveryCoordinate) {
  for (CaptureTool tool : {CaptureTool::rect, CaptureTool::arrow, CaptureTool::number}) {
    EXPECT_EQ(drawn(annotation(tool, {40, 50}, {140, 130})),
              drawn(annotation(tool, {140, 150}, {240, 230}), {100, 100}))
        << int(tool);
  }
  CaptureAnnotation pen = annotation(CaptureTool::pen, {});
  pen.points = {{20, 20}, {80, 90}, {150, 40}};
  CaptureAnnotation moved = pen;
  for (QPointF& p : moved.points) p += QPointF(30, -10);
  EXPECT_EQ(drawn(pen), drawn(moved, {30, -10}));
}

// A single point, as after a click without a drag, leaves no mark; the second point makes the
// stroke appear.
TEST(DrawAnnotation, StrokesNeedTwoPoints) {
  for (CaptureTool tool : {CaptureTool::pen, CaptureTool::highlighter}) {
    CaptureAnnotation a = annotation(tool, {});
    a.points = {{50, 50}};
    EXPECT_TRUE(blank(drawn(a))) << int(tool);
    a.points.push_back({120, 90});
    EXPECT_FALSE(blank(drawn(a))) << int(tool);
  }
}

TEST(DrawAnnotation, TheHighlighterIsWideAndTranslucent) {
  CaptureAnnotation a = annotation(CaptureTool::highlighter, {}, {}, 3.6);
  // Black on white makes the grey level a direct measure of the opacity: 0.38 leaves 255 × 0.62,
  // about 158.
  a.color = Qt::black;
  a.points = {{20, 100}, {180, 100}};
  const QImage image = drawn(a);
  // 15.12 wide: 7 points off the line still marked, 9 not.
  EXPECT_NEAR(qGray(image.pixel(100, 100)), 255 * (1 - 0.38), 2);
  EXPECT_NEAR(qGray(image.pixel(100, 93)), 255 * (1 - 0.38), 2);
  // Half of 15.12 is 7.56, so the stroke ends at y = 92.44. Pixel 92 is partly covered and is left
  // out; 91 is the first that must stay white.
  EXPECT_EQ(image.pixel(100, 91), kWhite);
}

TEST(DrawAnnotation, BadgeIsAFilledCircleAndMissingNumberReadsOne) {
  CaptureAnnotation badge = annotation(CaptureTool::number, {100, 100}, {100, 100}, 3.6);
  const QImage unnumbered = drawn(badge);
  badge.number = 1;
  EXPECT_EQ(unnumbered, drawn(badge));
  badge.number = 2;
  EXPECT_NE(unnumbered, drawn(badge));
  // Diameter 27.04: the fill reaches 11 points from the centre, nothing lies 15 away.
  EXPECT_EQ(unnumbered.pixel(89, 100), annotationPalette()[0].rgba());
  // The radius is 13.52, so the circle's left end is at x = 86.48, just past this pixel.
  EXPECT_EQ(unnumbered.pixel(85, 100), kWhite);
  EXPECT_EQ(unnumbered.pixel(100, 115), kWhite);
}

TEST(DrawAnnotation, EmptyOrMissingTextDrawsNothing) {
  // Text is optional, so an empty string and no text at all are separate cases, and both must
  // leave out the white label as well.
  CaptureAnnotation a = textAnnotation("", {50, 50});
  EXPECT_TRUE(blank(drawn(a)));
  a.text.reset();
  EXPECT_TRUE(blank(drawn(a)));
  EXPECT_TRUE(blank(drawn(annotation(CaptureTool::none, {10, 10}, {100, 100}))));
}

TEST(DrawAnnotation, TextSitsOnAWhiteLabelInsideItsBounds) {
  QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
  // Black, because the white label couldn't be told from the usual canvas.
  image.fill(Qt::black);
  const CaptureAnnotation a = textAnnotation("Hello", {40, 50});
  {
    QPainter painter(&image);
    drawAnnotation(painter, a, {}, {});
  }
  const QRectF box = textAnnotationBounds(a);
  // Shrunk by 3 points so that the label's blended edge pixels aren't counted.
  const QRect inside = box.adjusted(3, 3, -3, -3).toAlignedRect();
  int light = 0, coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      const bool touched = p != 0xFF000000;
      // Tests the pixel's centre, with one point of slack for antialiasing. Pixels between this
      // border and the inner rectangle are not judged.
      if (!box.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5))) {
        ASSERT_FALSE(touched) << x << "," << y;
      } else if (inside.contains(x, y)) {
        light += qGray(p) > 200;
        // The palette red is about (245, 61, 66). White has strong red too, so the low green is
        // what separates text from label.
        coloured += qRed(p) > 150 && qGreen(p) < 150;
      }
    }
  }
  EXPECT_GT(light, inside.width() * inside.height() / 2);  // the label is white
  EXPECT_GT(coloured, 10);                                 // the text is in the palette red
}

TEST(TextAnnotationBounds, IsTheLabelBoxCentredOnTheAnchor) {
  const CaptureAnnotation a = textAnnotation("Label", {100, 60});
  const QRectF box = textAnnotationBounds(a);
  // The label begins 5 points left of the anchor, as padding, while vertically the anchor is its
  // middle.
  EXPECT_DOUBLE_EQ(box.left(), 95);
  EXPECT_NEAR(box.center().y(), 60, 1e-9);
  // Limits rather than exact sizes, because the glyphs' measures depend on the font installed. The
  // 10 is the padding of both sides.
  EXPECT_GT(box.width(), 10 + 2 * 17.76 * 0.3);  // five glyphs of a 17.76-point font
  EXPECT_GT(box.height(), 17.76 + 6 - 1);
  EXPECT_LT(box.height(), 2 * 17.76 + 6);

  const QRectF shifted = textAnnotationBounds(a, {30, 20});
  EXPECT_EQ(shifted, box.translated(-30, -20));
  // Wider lines mean a larger font.
  EXPECT_GT(textAnnotationBounds(textAnnotation("Label", {100, 60}, 5.8)).height(), box.height());

  // Empty text and annotations of other tools have no label, which shows as a null rectangle.
  EXPECT_TRUE(textAnnotationBounds(textAnnotation("", {1, 1})).isNull());
  EXPECT_TRUE(textAnnotationBounds(annotation(CaptureTool::rect, {1, 1}, {50, 50})).isNull());
}

TEST(ClampAnnotation, KeepsTheLabelInsideTheSelection) {
  const QRectF selection(100, 100, 300, 200);
  const CaptureAnnotation a = textAnnotation("Note", {0, 0});
  const QRectF box = textAnnotationBounds(textAnnotation("Note", {0, 0}));
  // The label's size doesn't depend on its anchor, so measuring it at the origin serves every case
  // below.
  const double half = box.height() / 2;
  struct Case {
    const char* what;
    QPointF point, expected;
  };
  // The clamp moves the anchor so that the label, not the anchor, fits the selection from (100,
  // 100) to (400, 300). On the left the anchor stops at 105, since the label starts 5 before it;
  // on the right it stops where anchor - 5 + width = 400. The two axes are clamped independently,
  // as the corner case shows.
  const Case cases[] = {
      {"inside stays", {200, 200}, {200, 200}},
      {"past the left edge", {50, 200}, {105, 200}},
      {"past the right edge", {450, 200}, {400 - box.width() + 5, 200}},
      {"above the top", {200, 20}, {200, 100 + half}},
      {"below the bottom", {200, 380}, {200, 300 - half}},
      {"off a corner", {0, 999}, {105, 300 - half}},
  };
  for (const Case& c : cases) {
    const QPointF p = clampAnnotation(a, c.point, selection);
    EXPECT_NEAR(p.x(), c.expected.x(), 1e-9) << c.what;
    EXPECT_NEAR(p.y(), c.expected.y(), 1e-9) << c.what;
    if (std::string(c.what) != "inside stays") {
      CaptureAnnotation placed = a;
      placed.start = placed.end = p;
      // The clamped label lies exactly on an edge, so rounding could put it outside by a hair
      // without this slack.
      EXPECT_TRUE(selection.adjusted(-1e-9, -1e-9, 1e-9, 1e-9)
                      .contains(textAnnotationBounds(placed)))
          << c.what;
    }
  }
}

TEST(ClampAnnotation, ALabelLargerThanTheSelectionKeepsToItsLeftAndBottomEdges) {
  const CaptureAnnotation a = textAnnotation("A rather long label", {0, 0}, 5.8);
  // Smaller than the label in both directions, so not all four edges can be kept. Which ones win
  // depends on the order in which the limits are applied.
  const QRectF small(100, 100, 40, 10);
  const QPointF p = clampAnnotation(a, {130, 90}, small);
  CaptureAnnotation placed = a;
  placed.start = placed.end = p;
  const QRectF box = textAnnotationBounds(placed);
  EXPECT_NEAR(box.left(), small.left(), 1e-9);
  EXPECT_NEAR(box.bottom(), small.bottom(), 1e-9);
}

TEST(MosaicTileCache, ReusesATileAndStartsOverWhenFull) {
  const QImage snapshot = checkerboard(400, 300);
  const QRectF bounds(0, 0, 400, 300);
  MosaicTileCache cache;
  const auto first = cache.tile(snapshot, bounds, {10, 10, 50, 40}, 11.76);
  ASSERT_TRUE(first);
  // The same area dragged from its opposite corner, with negative width and height; the cache has
  // to put it in order before looking it up.
  const auto again = cache.tile(snapshot, bounds, QRectF(QPointF(60, 50), QPointF(10, 10)), 11.76);
  ASSERT_TRUE(again);
  EXPECT_EQ(cache.size(), 1u);
  // Equal cache keys mean that both images share the same pixel data, so nothing was computed
  // again.
  EXPECT_EQ(first->cacheKey(), again->cacheKey());  // the very same tile
  cache.tile(snapshot, bounds, {10, 10, 50, 40}, 9.52);  // another block size is another tile
  EXPECT_EQ(cache.size(), 2u);

  // Adds 47 widths, from 52 to 98, to the two tiles already held.
  for (int i = 2; i < 49; ++i) cache.tile(snapshot, bounds, {10, 10, 50.0 + i, 40}, 11.76);
  EXPECT_EQ(cache.size(), 49u);
  // One more new tile finds the cache full: everything is dropped and this tile is the one left.
  // Tiles handed out earlier stay valid, since a QImage shares its data by reference count.
  cache.tile(snapshot, bounds, {10, 10, 50, 41}, 11.76);
  EXPECT_EQ(cache.size(), 1u);

  // A request that yields no tile must not take up a place in the cache either.
  EXPECT_FALSE(cache.tile(snapshot, bounds, {500, 10, 20, 20}, 11.76));  // off the image
  EXPECT_FALSE(cache.tile(QImage(), bounds, {10, 10, 20, 20}, 11.76));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(DrawAnnotation, RedactionsHideTheSnapshot) {
  const QImage snapshot = checkerboard(200, 200);
  MosaicTileCache cache;
  const MosaicSource mosaics{&snapshot, QRectF(0, 0, 200, 200), &cache};
  // The edges fall inside pixels on purpose. The redaction has to grow outwards to whole pixels,
  // 30 to 120 across and 40 to 90 down; blending the edge pixels instead would let some of the
  // original through.
  CaptureAnnotation redact = annotation(CaptureTool::redact, {30.4, 40.6}, {120.2, 90.3});
  struct Case {
    const char* what;
    RedactStyle style;
    MosaicSource source;
  };
  // A mosaic with no snapshot to work from falls back to solid black, so the content is hidden in
  // that case too.
  const Case cases[] = {{"mosaic", RedactStyle::mosaic, mosaics},
                        {"solid", RedactStyle::solidBlack, mosaics},
                        {"mosaic without a snapshot", RedactStyle::mosaic, {}}};
  for (const Case& c : cases) {
    redact.redactStyle = c.style;
    QImage image = snapshot.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
      QPainter painter(&image);
      drawAnnotation(painter, redact, {}, c.source);
    }
    const bool mosaic = c.style == RedactStyle::mosaic && c.source.snapshot;
    for (int y = 40; y <= 90; ++y) {
      for (int x = 30; x <= 120; ++x) {
        const QRgb p = image.pixel(x, y);
        if (mosaic) {
          ASSERT_TRUE(p != kWhite && p != 0xFF000000) << c.what << " " << x << "," << y;
        } else {
          ASSERT_EQ(p, 0xFF000000) << c.what << " " << x << "," << y;
        }
      }
    }
    // Two pixels left of the redaction the picture must be untouched.
    EXPECT_EQ(image.pixel(28, 60), snapshot.pixel(28, 60)) << c.what;
  }
  // Only the real mosaic asked for a tile; the two black ones never used the cache.
  EXPECT_EQ(cache.size(), 1u);
}

TEST(DrawAnnotation, AnExportedRedactionAtTwiceTheDensityHidesEverySourcePixel) {
  const QImage snapshot = checkerboard(400, 300);  // 200 × 150 points at 2×
  const QRectF bounds(0, 0, 200, 150);
  MosaicTileCache cache;
  // At two pixels a point this covers 60.5 to 161.2 across and 41.5 to 140.2 down, so again each
  // edge cuts through a pixel, now of the snapshot's finer grid.
  CaptureAnnotation redact = annotation(CaptureTool::redact, {30.25, 20.75}, {80.6, 70.1});
  for (RedactStyle style : {RedactStyle::mosaic, RedactStyle::solidBlack}) {
    redact.redactStyle = style;
    const auto out = cropAndAnnotate(
        snapshot,
        [&](QPainter& painter, QPointF offset) {
          // cropAndAnnotate supplies the offset, so the annotation keeps its display coordinates
          // and lands in the right place in the cut.
          drawAnnotation(painter, redact, offset, {&snapshot, bounds, &cache});
        },
        bounds, QRectF(10.5, 10.5, 120, 100));
    ASSERT_TRUE(out);
    // The redaction's pixels in the cut: display pixels (60, 41)-(162, 141) less the cut's (21, 21).
    for (int y = 41 - 21; y < 141 - 21; ++y) {
      for (int x = 60 - 21; x < 162 - 21; ++x) {
        const QRgb p = out->pixel(x, y);
        if (style == RedactStyle::mosaic) {
          ASSERT_TRUE(p != kWhite && p != 0xFF000000) << x << "," << y;
        } else {
          ASSERT_EQ(p, 0xFF000000) << x << "," << y;
        }
      }
    }
  }
}

TEST(AnnotationExtent, ItAndItsPiecesHoldEverythingTheAnnotationDraws) {
  CaptureAnnotation pen = annotation(CaptureTool::highlighter, {}, {}, 5.8);
  pen.points = {{60, 60}, {140, 80}, {100, 140}};
  CaptureAnnotation badge = annotation(CaptureTool::number, {100, 100});
  badge.number = 12;
  // Mostly the widest line, where a bound that ignored the stroke's thickness would be exceeded
  // first. The arrow is at index 2, which the end of the test relies on.
  const CaptureAnnotation all[] = {annotation(CaptureTool::rect, {40, 50}, {150, 130}, 5.8),
                                   annotation(CaptureTool::ellipse, {40, 50}, {150, 130}, 5.8),
                                   annotation(CaptureTool::arrow, {40, 150}, {160, 40}, 5.8),
                                   pen,
                                   badge,
                                   textAnnotation("Extent", {60, 100}, 5.8)};
  for (const CaptureAnnotation& a : all) {
    const QImage image = drawn(a);
    const QRectF extent = annotationExtent(a);
    const std::vector<QRectF> pieces = annotationPieces(a);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) == kWhite) continue;
        const QRectF pixel(x, y, 1, 1);
        // Touching is enough: an antialiased edge may colour a pixel that the rectangle covers
        // only in part.
        ASSERT_TRUE(extent.intersects(pixel)) << int(a.tool) << " " << x << "," << y;
        // The pieces together must cover the drawing as well; a painted pixel outside all of them
        // would be missed by whoever repaints piece by piece.
        ASSERT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](const QRectF& r) { return r.intersects(pixel); }))
            << int(a.tool) << " piece " << x << "," << y;
      }
    }
  }
  // A long slanted arrow's bands cover far less than its bounds.
  const std::vector<QRectF> bands = annotationPieces(all[2]);
  double area = 0;
  // Overlaps between bands are counted twice, so the sum can only overstate the area they cover.
  for (const QRectF& r : bands) area += r.width() * r.height();
  EXPECT_GT(bands.size(), 1u);
  EXPECT_LT(area, 0.7 * annotationExtent(all[2]).width() * annotationExtent(all[2]).height());
  EXPECT_TRUE(annotationExtent(annotation(CaptureTool::none, {1, 1}, {9, 9})).isNull());
  EXPECT_TRUE(annotationPieces(annotation(CaptureTool::none, {1, 1}, {9, 9})).empty());
}

}  // namespace
}  // namespace quorvane
