/*
 * Supplies the desktop's fonts at a height fixed in logical points and measures text in them. A
 * null device stands for a shared one-pixel image at 72 dpi, so text can be measured without a
 * widget.
 */
#include "Quorvane/capture/capture_fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <algorithm>
#include <vector>

namespace quorvane {
namespace {

// 72 dots per inch: a point size is then a pixel size.
const QPaintDevice& referenceDevice() {
  // Built on first use and kept, so the returned reference stays valid; 72 / 0.0254 rounds to 2835
  // dots per metre.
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
  // At 96 dpi a size of 12 becomes 9 points, which is 12 pixels again.
  font.setPointSizeF(size * 72.0 / dpi);
  font.setWeight(weight);
  return font;
}

QSizeF measureText(const QString& text, const QFont& font, const QPaintDevice* device) {
  QFontMetricsF metrics(font, device ? device : &referenceDevice());
  return metrics.size(0, text);
}

QSizeF measureCaptureText(const QString& text, double size, QFont::Weight weight, CaptureFontFamily family) {
  struct Entry {
    double size;
    QFont::Weight weight;
    CaptureFontFamily family;
    QFontMetricsF metrics;
  };
  // One list per thread, so no lock is needed.
  thread_local std::vector<Entry> known;
  auto found = std::find_if(known.begin(), known.end(), [&](const Entry& e) {
    return e.size == size && e.weight == weight && e.family == family;
  });
  if (found == known.end()) {
    // A seventeenth distinct font empties the list, which bounds it at 16.
    if (known.size() >= 16) known.clear();
    known.push_back({size, weight, family, QFontMetricsF(captureFont(size, weight, family, nullptr), &referenceDevice())});
    // Both clear and push_back can invalidate `found`.
    found = known.end() - 1;
  }
  return found->metrics.size(0, text);
}

}  // namespace quorvane
