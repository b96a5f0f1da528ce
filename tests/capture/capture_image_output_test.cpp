/*
 * Checks how a capture turns into an image: a selection in points is mapped to device pixels, cut
 * out, annotated, covered with black or mosaic, sampled for colour, encoded as PNG and put on the
 * clipboard. The source images carry their own proof: in one the colour of a pixel gives its
 * position, in the other the pixels are pure black or white, so a pixel left untouched or wrongly
 * averaged stands out. Expected covers are worked out separately from the painting code. The
 * clipboard tests share the application's one clipboard, so each writes its own content before
 * reading it.
 */
#include "Quorvane/capture/capture_image_output.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <optional>

#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

using testing::ScopedEnv;

// Every pixel tells where it came from: red = x, green = y (both below 256), blue 7.
QImage coordinateImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // qRgb keeps the low 8 bits of a channel, so column 300 of a 400-wide image reads as 44.
    // Colours asserted as literal positions therefore come from columns and rows below 256.
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x, y, 7));
  }
  return image;
}

// Reads back which source pixel became the cut's top-left one. This works only on an unscaled cut
// of coordinateImage whose corner has not been painted over.
QPoint origin(const QImage& cut) {
  const QRgb first = cut.pixel(0, 0);
  return {qRed(first), qGreen(first)};
}

// Black and white pixels in turn: any block average is grey, any untouched pixel is not.
QImage checkerboard(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // Pixel (0, 0) is white and (1, 0) black. A 10 × 10 block holds 50 of each, so its mean is
    // about 127.
    for (int x = 0; x < width; ++x) image.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
  return image;
}

bool isPureBlackOrWhite(QRgb pixel) {
  return (qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0) ||
         (qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255);
}

// The device pixels a logical rectangle touches at `scale`.
QRect touchedPixels(const QRectF& rect, double scale) {
  // Near edges round down and far edges round up, so a pixel touched even slightly counts. For x =
  // 10.3, width 20.2 at 1.5 the edges are 15.45 and 45.75, giving pixels 15 up to but not
  // including 46, 31 in all.
  const QRectF d(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
  const int x0 = int(std::floor(d.left())), y0 = int(std::floor(d.top()));
  const int x1 = int(std::ceil(d.right())), y1 = int(std::ceil(d.bottom()));
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

TEST(CapturePixelRect, ScalesFlipsGrowsOutwardsAndClips) {
  const QImage image = coordinateImage(400, 300);  // a 200 × 150 display at 2×
  const QRectF bounds(0, 0, 200, 150);
  struct Case {
    const char* what;
    QRectF selection;
    QRect pixels;
  };
  // Quarter points at 2×: 10.25 becomes 20.5 and rounds down to 20, 15.25 becomes 30.5 and rounds
  // up to 31, hence 11 pixels. Off the left, -40 to 40 is clipped to 0 to 40. The backwards case
  // has negative width and height and must give the same pixels as the first.
  const Case cases[] = {
      {"whole points", {10, 20, 100, 50}, {20, 40, 200, 100}},
      {"quarter points land on half pixels", {10.25, 20.25, 5, 5}, {20, 40, 11, 11}},
      {"partly off the right and bottom", {150, 120, 100, 100}, {300, 240, 100, 60}},
      {"partly off the left and top", {-20, -10, 40, 30}, {0, 0, 40, 40}},
      {"entirely off", {300, 10, 20, 20}, {}},
      {"drawn backwards", QRectF(QPointF(110, 70), QPointF(10, 20)), {20, 40, 200, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capturePixelRect(image, bounds, c.selection), c.pixels) << c.what;
  }
  // Bounds of zero width give no scale to work with, so the answer must be an empty rectangle
  // rather than a division by zero.
  EXPECT_TRUE(capturePixelRect(image, QRectF(0, 0, 0, 150), {10, 10, 10, 10}).isEmpty());
}

TEST(CropAndAnnotate, CutsTheSelectionAtTheDisplaysDensity) {
  const QImage image = coordinateImage(400, 300);
  auto cut = cropAndAnnotate(image, {}, QRectF(0, 0, 200, 150), QRectF(10, 20, 100, 50));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), QSize(200, 100));
  EXPECT_EQ(origin(*cut), QPoint(20, 40));  // rows count from the top of the display
  // The last pixel rules out a resampled cut: 20 + 199 = 219 across and 40 + 99 = 139 down.
  EXPECT_EQ(cut->pixel(199, 99), qRgb(219, 139, 7));
}

TEST(CropAndAnnotate, HalfPixelEdgesGrowToWholePixels) {
  const QImage image = coordinateImage(100, 100);
  auto cut = cropAndAnnotate(image, {}, QRectF(0, 0, 100, 100), QRectF(10.5, 20.5, 5, 5));
  ASSERT_TRUE(cut);
  // The edges 10.5 and 15.5 grow to 10 and 16, so 5 points become 6 pixels.
  EXPECT_EQ(cut->size(), QSize(6, 6));
  EXPECT_EQ(origin(*cut), QPoint(10, 20));
}

TEST(CropAndAnnotate, NothingOnTheImageFailsToRender) {
  const QImage image = coordinateImage(100, 100);
  // The selection starts at x = 120, past the right edge at 100, so no pixel is left after
  // clipping.
  auto cut = cropAndAnnotate(image, {}, QRectF(0, 0, 100, 100), QRectF(120, 10, 30, 30));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), CaptureImageOutputError::renderFailed);
  EXPECT_FALSE(cropAndAnnotate(QImage(), {}, QRectF(0, 0, 100, 100), QRectF(10, 10, 30, 30)));
}

TEST(CropAndAnnotate, TheDrawerPutsCanvasPointsOnTheirOwnPixels) {
  const QImage image = coordinateImage(400, 300);
  const QRectF selection(10, 20, 100, 50);
  // Stays empty unless the drawer is called, so a skipped drawer is told apart from one given a
  // zero offset.
  std::optional<QPointF> offset;
  const AnnotationDrawer drawer = [&](QPainter& painter, QPointF o) {
    offset = o;
    // The canvas point square (30, 40)-(31, 41), shifted as an annotation would be.
    painter.fillRect(QRectF(QPointF(30, 40) - o, QSizeF(1, 1)), Qt::black);
  };
  auto out = cropAndAnnotate(image, drawer, QRectF(0, 0, 200, 150), selection);
  ASSERT_TRUE(out);
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, QPointF(10, 20));
  EXPECT_EQ(out->size(), QSize(200, 100));
  // Canvas (30, 40) is display pixel (60, 80), cut pixel (40, 40); one point is 2 × 2 pixels.
  for (QPoint p : {QPoint(40, 40), QPoint(41, 41)}) EXPECT_EQ(out->pixel(p), qRgb(0, 0, 0)) << p.x();
  // The diagonal neighbours of the 2 × 2 block must keep their source colour, which shows that the
  // fill neither spills over nor shifts. Cut pixel (42, 42) is source pixel (20 + 42, 40 + 42).
  EXPECT_EQ(out->pixel(42, 42), image.pixel(62, 82));
  EXPECT_EQ(out->pixel(39, 39), image.pixel(59, 79));
}

TEST(FillOpaque, LeavesNoSourcePixelAtFractionalRectanglesAndScales) {
  struct Case {
    QRectF rect;
    double scale;
    bool viaDevicePixelRatio;
  };
  // Scale reaches the painter in two ways, through its transform or through the image's device
  // pixel ratio, and both must cover the same pixels. The 0.4 point sliver at 1.5 runs from 11.25
  // to 11.85 and still has to blacken the whole of pixel 11.
  const Case cases[] = {
      {{10.3, 12.7, 20.2, 9.9}, 1, false},   {{10.3, 12.7, 20.2, 9.9}, 1.5, false},
      {{10.3, 12.7, 20.2, 9.9}, 1.5, true},  {{7.5, 7.5, 0.4, 0.4}, 1.5, false},
      {{33.33, 1.01, 13.37, 40.49}, 2, true}, {{1.1, 1.1, 59.8, 59.8}, 1.25, false},
  };
  for (const Case& c : cases) {
    QImage target = checkerboard(100, 100);
    // The ratio is set before the painter opens, so the painter works in points from its first
    // call.
    if (c.viaDevicePixelRatio) target.setDevicePixelRatio(c.scale);
    {
      // The inner scope ends the painter before any pixel is read back.
      QPainter painter(&target);
      painter.setRenderHint(QPainter::Antialiasing);  // must not soften the block
      if (!c.viaDevicePixelRatio) painter.scale(c.scale, c.scale);
      fillOpaque(painter, c.rect);
    }
    const QRect covered = touchedPixels(c.rect, c.scale);
    for (int y = covered.top(); y <= covered.bottom(); ++y) {
      for (int x = covered.left(); x <= covered.right(); ++x) {
        ASSERT_EQ(target.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y << " scale " << c.scale;
      }
    }
    // Whole pixels only: the pixel rows just outside are untouched.
    const QRect outside = covered.adjusted(-1, -1, 1, 1);
    EXPECT_EQ(target.pixel(outside.topLeft()), checkerboard(100, 100).pixel(outside.topLeft()));
    EXPECT_EQ(target.pixel(outside.bottomRight()),
              checkerboard(100, 100).pixel(outside.bottomRight()));
  }
}

TEST(FillOpaque, DrawsNothingForAnEmptyRectangle) {
  QImage target = checkerboard(10, 10);
  QPainter painter(&target);
  fillOpaque(painter, QRectF(2, 2, 0, 5));
  // The painter shares this scope with the comparison, so it is ended by hand first.
  painter.end();
  EXPECT_EQ(target, checkerboard(10, 10));
}

TEST(MosaicImage, TileSizes) {
  struct Case {
    const char* what;
    QSize image;
    QRectF bounds, region;
    double block;
    std::optional<QSize> tile;
  };
  // The tile has one pixel per block: region pixels divided by block pixels, never less than 1 ×
  // 1. A block of 1 is raised to 4, and 10 / 4 = 2.5 gives 3. At 2×, 30 × 12 points are 60 × 24
  // pixels and a block of 6 points is 12 pixels, hence 5 × 2.
  const Case cases[] = {
      {"blocks are at least 4 pixels", {100, 100}, {0, 0, 100, 100}, {0, 0, 10, 10}, 1, QSize(3, 3)},
      {"one block per 10 pixels", {100, 100}, {0, 0, 100, 100}, {0, 0, 95, 40}, 10, QSize(10, 4)},
      {"2× doubles the pixels per block", {200, 200}, {0, 0, 100, 100}, {0, 0, 30, 12}, 6,
       QSize(5, 2)},
      {"a sliver still gives one pixel", {100, 100}, {0, 0, 100, 100}, {5, 5, 1, 1}, 9.52,
       QSize(1, 1)},
      {"off the image", {100, 100}, {0, 0, 100, 100}, {200, 5, 10, 10}, 9.52, std::nullopt},
      {"empty bounds", {100, 100}, {0, 0, 0, 100}, {0, 0, 10, 10}, 9.52, std::nullopt},
  };
  for (const Case& c : cases) {
    // The call takes the region before the bounds, the reverse of their order in Case. Both are
    // QRectF, so a swap would still compile.
    const auto tile = mosaicImage(checkerboard(c.image.width(), c.image.height()), c.region,
                                  c.bounds, c.block);
    ASSERT_EQ(tile.has_value(), c.tile.has_value()) << c.what;
    if (tile) {
      EXPECT_EQ(tile->size(), *c.tile) << c.what;
    }
  }
}

TEST(MosaicImage, EachTilePixelAveragesItsBlock) {
  const auto tile = mosaicImage(checkerboard(40, 40), {0, 0, 40, 40}, {0, 0, 40, 40}, 10);
  ASSERT_TRUE(tile);
  ASSERT_EQ(tile->size(), QSize(4, 4));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_NEAR(qGray(tile->pixel(x, y)), 127, 2);
      EXPECT_EQ(qAlpha(tile->pixel(x, y)), 255);
    }
  }
}

TEST(MosaicImage, EachTilePixelIsItsBlocksMeanSettledOnBlack) {
  // Three 4-pixel columns of blocks: grey levels 0/40, 100, and half-transparent white.
  QImage image(12, 4, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 12; ++x) {
      // setPixel stores the raw value, so a premultiplied image needs the translucent white
      // premultiplied first. The first block alternates 0 and 40 by column, which averages to
      // exactly 20.
      const QRgb pixel = x < 4    ? (x % 2 ? qRgb(40, 40, 40) : qRgb(0, 0, 0))
                         : x < 8 ? qRgb(100, 110, 120)
                                 : qPremultiply(qRgba(255, 255, 255, 128));
      image.setPixel(x, y, pixel);
    }
  }
  // Plain ARGB32 stores the translucent white as 255 with alpha 128. Both formats must still come
  // out as an opaque 128 or so, not as white.
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
    const auto tile = mosaicImage(image.convertToFormat(format), {0, 0, 12, 4}, {0, 0, 12, 4}, 4);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->size(), QSize(3, 1));
    EXPECT_EQ(tile->pixel(0, 0), qRgb(20, 20, 20));
    EXPECT_EQ(tile->pixel(1, 0), qRgb(100, 110, 120));
    EXPECT_NEAR(qRed(tile->pixel(2, 0)), 128, 1);
    EXPECT_EQ(qAlpha(tile->pixel(2, 0)), 255);
  }
}

TEST(DrawMosaic, CoversEveryTouchedPixelWithTileBlocks) {
  const QImage source = checkerboard(120, 120);
  for (double scale : {1.0, 1.5}) {
    const QRectF rect(10.3, 20.6, 47.3, 31.1);
    // The source keeps its 120 pixels while the bounds shrink to 80 points at 1.5, so bounds and
    // device pixel ratio describe the same display.
    const QRectF bounds(0, 0, 120 / scale, 120 / scale);
    const auto tile = mosaicImage(source, rect, bounds, 9.52);
    ASSERT_TRUE(tile);
    QImage target = source;
    // QImage shares its data until written, so changing the target leaves the source as it was.
    target.setDevicePixelRatio(scale);
    {
      QPainter painter(&target);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      drawMosaic(painter, &*tile, rect);
    }
    const QRect covered = touchedPixels(rect, scale);
    for (int y = covered.top(); y <= covered.bottom(); ++y) {
      for (int x = covered.left(); x <= covered.right(); ++x) {
        // Averaged blocks are grey, so a pure black or white pixel here is source content that the
        // mosaic missed.
        ASSERT_FALSE(isPureBlackOrWhite(target.pixel(x, y))) << x << "," << y << " at " << scale;
      }
    }
  }
}

TEST(DrawMosaic, WithoutATileFillsBlack) {
  QImage target = checkerboard(20, 20);
  {
    QPainter painter(&target);
    // A null tile stands for a mosaic that could not be made, and the area must be hidden all the
    // same. The edges 2.5 and 7.5 touch pixels 2 to 7.
    drawMosaic(painter, nullptr, QRectF(2.5, 2.5, 5, 5));
  }
  for (int y = 2; y <= 7; ++y) {
    for (int x = 2; x <= 7; ++x) EXPECT_EQ(target.pixel(x, y), qRgb(0, 0, 0));
  }
}

TEST(SampleColor, ReadsThePixelUnderACanvasPoint) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixel(20, 0, qRgb(255, 0, 0));
  image.setPixel(199, 99, qRgb(1, 2, 171));
  const QRectF bounds(0, 0, 100, 50);  // 2×

  const auto red = sampleColor(image, {10.2, 0}, bounds);  // the top edge samples row 0
  ASSERT_TRUE(red);
  EXPECT_EQ(*red, (SampledColor{255, 0, 0}));
  EXPECT_EQ(red->hexText(), "#FF0000");
  EXPECT_EQ(red->rgbText(), "rgb(255, 0, 0)");
  // At 2× the point (99.9, 49.9) is (199.8, 99.8), which rounds down to the last pixel. The hex
  // text keeps leading zeros: 1, 2, 171 gives 01, 02, AB.
  EXPECT_EQ(sampleColor(image, {99.9, 49.9}, bounds)->hexText(), "#0102AB");

  // The bounds exclude their far edges: x = 100 would be column 200, one past the last.
  EXPECT_FALSE(sampleColor(image, {100, 10}, bounds));  // right edge
  EXPECT_FALSE(sampleColor(image, {10, 50}, bounds));   // bottom edge
  EXPECT_FALSE(sampleColor(image, {10, 10}, QRectF(0, 0, 0, 50)));
  EXPECT_FALSE(sampleColor(QImage(), {10, 10}, bounds));
}

TEST(SampleColor, ReadsOtherPixelFormatsAsTheirColour) {
  QImage gray(4, 4, QImage::Format_Grayscale8);
  gray.fill(0x80);
  EXPECT_EQ(sampleColor(gray, {1, 1}, QRectF(0, 0, 4, 4))->hexText(), "#808080");
}

TEST(PngData, RoundTrips) {
  const QImage image = coordinateImage(30, 20);
  auto png = pngData(image);
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->startsWith("\x89PNG"));
  QBuffer buffer(&*png);
  QImageReader reader(&buffer, "png");
  const QImage back = reader.read();
  // The decoder chooses its own pixel format, so the result is brought back to RGB32 before
  // comparing.
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
}

TEST(PngData, ANullImageFailsToEncode) {
  auto png = pngData(QImage());
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error(), CaptureImageOutputError::pngEncodingFailed);
}

TEST(CopyPNGToPasteboard, WritesOnePngItem) {
  QClipboard& clipboard = *QGuiApplication::clipboard();
  const QImage image = coordinateImage(8, 8);
  ASSERT_TRUE(copyPNGToPasteboard(image, clipboard));
  const QMimeData* now = clipboard.mimeData();
  ASSERT_TRUE(now);
  // Exactly one format is offered. Handing Qt the image itself would list its internal image type
  // instead of plain PNG bytes.
  EXPECT_EQ(now->formats(), QStringList{"image/png"});
  EXPECT_EQ(now->data("image/png"), *pngData(image));
}

TEST(CopyPNGToPasteboard, AFailedEncodingLeavesTheClipboardAsItWas) {
  QClipboard& clipboard = *QGuiApplication::clipboard();
  // Known text goes in first. It survives only if encoding is done before the clipboard is
  // touched.
  clipboard.setText("kept");
  auto copied = copyPNGToPasteboard(QImage(), clipboard);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), CaptureImageOutputError::pngEncodingFailed);
  EXPECT_EQ(clipboard.text(), "kept");
}

TEST(CaptureImageOutputError, DescribesItselfInBothLanguages) {
  testing::IsolatedEnvironment env;
  struct Case {
    CaptureImageOutputError error;
    std::string zh, en;
  };
  const Case cases[] = {
      {CaptureImageOutputError::renderFailed, "无法生成截图。请重试，选区和标注仍可编辑。",
       "Could not render the capture. Your selection and annotations are still editable."},
      {CaptureImageOutputError::pngEncodingFailed, "无法编码 PNG 图像。",
       "Could not encode the PNG image."},
      {CaptureImageOutputError::clipboardWriteFailed, "系统剪贴板未能接收图片。",
       "The system clipboard did not accept the image."},
  };
  for (const Case& c : cases) {
    {
      // The inner block ends this setting before the next one changes the same variable. The text
      // must follow LANGUAGE at each call, so a translation cached from the first lookup would
      // fail the English check.
      ScopedEnv language("LANGUAGE", "zh_CN");
      EXPECT_EQ(localizedDescription(c.error), c.zh);
    }
    ScopedEnv language("LANGUAGE", "en");
    EXPECT_EQ(localizedDescription(c.error), c.en);
  }
}

}  // namespace
}  // namespace quorvane
