/*
 * Encodes plain red images with pngBase64, decodes them again and checks size and colour, since
 * the text itself depends on the PNG encoder.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include "Quorvane/ai/ai_client.h"

namespace quorvane {
namespace {

QImage decode(const std::string& base64) {
  return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(base64)), "PNG");
}

// The limit of 1400 here applies to the width: 4000x1000 shrinks by 0.35 to 1400x350. At 3000x1
// the height would come to 0.47, but a side never falls below one pixel.
TEST(PngBase64, ScalesDownNeverUpAndCutsToWholePixels) {
  struct Case {
    int w, h, expectedW, expectedH;
  } cases[] = {
      {4000, 1000, 1400, 350},
      {1000, 3, 1000, 3},
      {3000, 1, 1400, 1},
      {1401, 1401, 1400, 1400},
  };
  for (const auto& c : cases) {
    QImage image(c.w, c.h, QImage::Format_RGB32);
    image.fill(Qt::red);
    const auto encoded = pngBase64(image, 1400);
    ASSERT_TRUE(encoded) << c.w << "x" << c.h;
    // The text must be one unbroken line.
    EXPECT_EQ(encoded->find('\n'), std::string::npos);
    const QImage back = decode(*encoded);
    EXPECT_EQ(back.width(), c.expectedW) << c.w << "x" << c.h;
    EXPECT_EQ(back.height(), c.expectedH) << c.w << "x" << c.h;
    EXPECT_EQ(back.pixelColor(back.width() / 2, back.height() / 2), QColor(Qt::red));
  }
}

TEST(PngBase64, ANullImageHasNoEncoding) { EXPECT_FALSE(pngBase64(QImage(), 1400)); }

}  // namespace
}  // namespace quorvane
