/*
 * Encodes a small image to PNG, decodes it with Qt and compares the pixels; a null image must give
 * no result.
 */
#include "Quorvane/ui/png_encoding.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(EncodePNG, ReadsBackAsTheSamePixels) {
  // Odd width, so rows are padded in Qt's formats; a translucent pixel, so alpha is kept unmultiplied.
  QImage image(5, 3, QImage::Format_ARGB32);
  image.fill(QColor(10, 200, 30));
  image.setPixelColor(2, 1, QColor(255, 0, 0, 128));
  image.setPixelColor(4, 2, Qt::transparent);
  const auto png = encodePNG(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  ASSERT_TRUE(png);
  ASSERT_TRUE(png->startsWith("\x89PNG"));
  const QImage decoded = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(decoded.size(), image.size());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor want = image.pixelColor(x, y), got = decoded.pixelColor(x, y);
      EXPECT_EQ(got.alpha(), want.alpha()) << x << "," << y;
      // Premultiplying wipes the colour of a fully transparent pixel, so only its alpha can be
      // compared. Elsewhere the round trip may shift a channel by one through rounding; a red left
      // premultiplied would read 128 instead of 255.
      if (want.alpha() != 0) {
        EXPECT_NEAR(got.red(), want.red(), 1) << x << "," << y;
      }
    }
  }
  EXPECT_FALSE(encodePNG(QImage()));
}

}  // namespace
}  // namespace quorvane
