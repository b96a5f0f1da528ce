#include "Quorvane/capture/capture_fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>

namespace quorvane {
namespace {

// 72 dots per inch: a point size is then a pixel size.
const QPaintDevice& referenceDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMeter = qRound(72.0 / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
  }();
  return device;
}

}  // namespace

QFont captureFont(double size, QFont::Weight weight, CaptureFontFamily family,
                  const QPaintDevice* device) {
  QFont font = QFontDatabase::systemFont(family == CaptureFontFamily::monospaced
                                             ? QFontDatabase::FixedFont
                                             : QFontDatabase::GeneralFont);
  const QPaintDevice& target = device ? *device : referenceDevice();
  const int dpi = target.logicalDpiY() > 0 ? target.logicalDpiY() : 72;
  font.setPointSizeF(size * 72.0 / dpi);
  font.setWeight(weight);
  return font;
}

QSizeF measureText(const QString& text, const QFont& font, const QPaintDevice* device) {
  QFontMetricsF metrics(font, device ? device : &referenceDevice());
  return metrics.size(0, text);
}

}  // namespace quorvane
