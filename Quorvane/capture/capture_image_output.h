#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

class QClipboard;
class QPainter;

namespace quorvane {

// Pixel work of the capture. A display's frozen image covers the canvas `bounds` (logical,
// y down); its pixels are device pixels, so sx = image width / bounds width (likewise sy).
// Every function here is stateless and safe on any thread that owns its painter.

enum class CaptureImageOutputError { renderFailed, pngEncodingFailed, clipboardWriteFailed };

std::string localizedDescription(CaptureImageOutputError error);

// The image pixels under a canvas rectangle: scaled, made integral outwards, clipped to the
// image. May be empty.
QRect capturePixelRect(const QImage& image, const QRectF& bounds, const QRectF& rect);

// Draws over the cut image. The painter maps canvas points onto the cut's pixels once
// `offset` (the canvas position of the cut's top-left corner) is subtracted from them.
using AnnotationDrawer = std::function<void(QPainter& painter, QPointF offset)>;

// The selection cut out of `image`, with `drawer` (may be empty) drawn over it at the image's
// pixel density. renderFailed when nothing of the selection lies on the image.
std::expected<QImage, CaptureImageOutputError> cropAndAnnotate(const QImage& image,
                                                               const AnnotationDrawer& drawer,
                                                               const QRectF& bounds,
                                                               const QRectF& selection);

// Opaque black over `rect`, grown to whole device pixels, with nothing of what lay below
// showing through. Nothing without an active painter or for an empty rectangle.
void fillOpaque(QPainter& painter, const QRectF& rect);

// A copy of `region` shrunk to about one pixel per block (at least 4 image pixels per block).
// None when the region misses the image or `bounds` is empty.
std::optional<QImage> mosaicImage(const QImage& image, const QRectF& region,
                                  const QRectF& bounds, double blockSize);

// `tile` stretched over `rect` in hard-edged blocks, aligned like fillOpaque; black without a
// tile.
void drawMosaic(QPainter& painter, const QImage* tile, const QRectF& rect);

// `rect` filled with `color`, in bands of a few dozen device rows: Qt hands a fill or copy of
// more rows (or clipped pieces of rows) than about 96 to its worker threads, and waking them
// costs far more than a thin tall fill itself (a 1-pixel column of 2400 rows: 1.2 ms, against
// 25 µs in bands).
void fillRectInBands(QPainter& painter, const QRectF& rect, const QColor& color);

// The `source` pixels of `image` (all of it without one) drawn unscaled with their top-left
// corner at `at`, in bands of rows as above.
void drawImageInBands(QPainter& painter, QPointF at, const QImage& image, std::optional<QRect> source = {});

// `image` enlarged without smoothing over `rect`: each pixel a block of whole device pixels,
// the blocks' edges spread evenly, so a paint clipped to any part of `rect` puts the same pixels
// there as one that paints all of it.
void drawPixelBlocks(QPainter& painter, const QImage& image, const QRectF& rect);

struct SampledColor {
  std::uint8_t red = 0, green = 0, blue = 0;
  // "#RRGGBB", upper-case.
  QString hexText() const;
  // "rgb(R, G, B)".
  QString rgbText() const;
  friend bool operator==(const SampledColor&, const SampledColor&) = default;
};

// The colour of the image pixel under a canvas point; none off the image (also on its right
// and bottom edges) or when the pixel cannot be read.
std::optional<SampledColor> sampleColor(const QImage& image, QPointF point, const QRectF& bounds);

std::expected<QByteArray, CaptureImageOutputError> pngData(const QImage& image);

// Puts the image on `clipboard` as one PNG item ("image/png"). The clipboard is left as it was
// when encoding fails.
std::expected<void, CaptureImageOutputError> copyPNGToPasteboard(const QImage& image,
                                                                  QClipboard& clipboard);

}  // namespace quorvane
