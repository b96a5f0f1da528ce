/*
 * Converts between canvas rectangles and the pixels of a captured image, and does the pixel work
 * on both sides: cropping with annotations, covering or pixelating regions, sampling a colour, and
 * handing out PNG data. pixelScale gives the image pixels per canvas unit, and capturePixelRect
 * builds on it to find the integral pixel block that cropping and mosaics read. Redaction runs in
 * two steps: mosaicImage shrinks a region to one mean colour per block, then drawMosaic enlarges
 * that tile through drawPixelBlocks. Covering code first grows its rectangle to whole device
 * pixels and switches blending off between a save and a restore of the painter. Failures come back
 * as an empty optional, an empty rectangle or an error value.
 */
#include "Quorvane/capture/capture_image_output.h"

#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "shared/localization.h"

namespace quorvane {
namespace {

// Used both to store the item and to read it back, so the check after the hand-over looks for the
// same format.
constexpr auto kPngMime = "image/png";

// Device rows per band of a large fill or copy (fillRectInBands): few enough that even two
// clipped pieces per row stay below where Qt starts its worker threads.
constexpr int kBandRows = 32;

// Image pixels per canvas unit, kept per axis because the two ratios may differ.
struct Scale {
  double sx, sy;
};

// Each pixel of a `size` image the mean colour of its block of `area` in `image`, whose 32-bit
// pixels are opaque or premultiplied, so the mean is the block settled on black. Block edges lie
// on whole pixels, spread evenly. A redaction being dragged out makes a new one on every mouse
// move, so the rows are summed four pixels at a time.
QImage blockMeans(const QImage& image, const QRect& area, QSize size) {
  QImage out(size, QImage::Format_RGB32);
  // A failed allocation reaches the caller as a null image, which mosaicImage turns into no tile.
  if (out.isNull()) return out;
  using Lanes = quint32 __attribute__((vector_size(16)));
  constexpr int kLanes = 4;
  // Start of block i when `length` pixels are split into `count` blocks: 10 pixels in 3 blocks
  // give edges 0, 3, 6, 10, so no pixel is skipped or counted twice. The product is taken in 64
  // bits so it cannot overflow before the division.
  const auto edge = [](int length, int count, int i) { return int(qint64(length) * i / count); };
  std::vector<int> columns(std::size_t(size.width()) + 1);
  for (int i = 0; i <= size.width(); ++i) columns[std::size_t(i)] = edge(area.width(), size.width(), i);
  // Per pixel column, red and blue share a sum (16 bits each: 256 rows cannot carry one into the
  // other), green has its own.
  const int groups = (area.width() + kLanes - 1) / kLanes;
  // One running sum per pixel column, four columns to a group. A width of 10 rounds up to 3
  // groups, and the last two lanes stay zero.
  std::vector<Lanes> redBlue(static_cast<std::size_t>(groups)), green(static_cast<std::size_t>(groups));
  std::vector<quint64> sums(std::size_t(size.width()) * 3);
  constexpr int kRowsPerSum = 256;
  for (int ty = 0; ty < size.height(); ++ty) {
    const int top = area.top() + edge(area.height(), size.height(), ty);
    const int bottom = area.top() + edge(area.height(), size.height(), ty + 1);
    std::fill(sums.begin(), sums.end(), 0);
    // A tall block is summed in slices so the 16-bit halves cannot spill: 256 rows of 255 come to
    // 65280, under 65536. A block of 600 rows runs as 256, 256 and 88, each slice being added to
    // the 64-bit sums before the lanes are cleared.
    for (int from = top; from < bottom; from += kRowsPerSum) {
      std::fill(redBlue.begin(), redBlue.end(), Lanes{});
      std::fill(green.begin(), green.end(), Lanes{});
      for (int y = from; y < std::min(bottom, from + kRowsPerSum); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + area.left();
        Lanes* __restrict rb = redBlue.data();
        Lanes* __restrict g = green.data();
        int x = 0;
        for (; x + kLanes <= area.width(); x += kLanes, ++rb, ++g) {
          Lanes p;
          // Copied rather than dereferenced, because the region may start at any column and the
          // address need not be aligned to 16 bytes.
          std::memcpy(&p, line + x, sizeof p);
          *rb += p & 0x00FF00FFu;
          *g += (p >> 8) & 0xFFu;
        }
        // The columns left over go into the last, partly used group, where rb and g now point.
        // With width 10, columns 8 and 9 land in lanes 0 and 1.
        for (; x < area.width(); ++x) {
          (*rb)[x % kLanes] += line[x] & 0x00FF00FFu;
          (*g)[x % kLanes] += (line[x] >> 8) & 0xFFu;
        }
      }
      // Read as plain 32-bit values, the groups form one array indexed by pixel column, so block
      // edges need not fall on multiples of four.
      const auto* rb = reinterpret_cast<const quint32*>(redBlue.data());
      const auto* g = reinterpret_cast<const quint32*>(green.data());
      for (std::size_t tx = 0; tx + 1 < columns.size(); ++tx) {
        for (int x = columns[tx]; x < columns[tx + 1]; ++x) {
          sums[3 * tx] += rb[x] >> 16;
          sums[3 * tx + 1] += g[x];
          sums[3 * tx + 2] += rb[x] & 0xFFFFu;
        }
      }
    }
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(ty));
    for (std::size_t tx = 0; tx + 1 < columns.size(); ++tx) {
      // The block's pixel count; it must not be zero. mosaicImage ensures this by asking for at
      // most one block per 4 pixels, rounded up, so each block spans at least one row and one
      // column.
      const quint64 count = quint64(bottom - top) * quint64(columns[tx + 1] - columns[tx]);
      // Adding half the count rounds to nearest: a sum of 1007 over 12 pixels gives 1013 / 12 =
      // 84, where plain division would give 83.
      const auto mean = [&](std::size_t i) { return int((sums[i] + count / 2) / count); };
      row[tx] = qRgb(mean(3 * tx), mean(3 * tx + 1), mean(3 * tx + 2));
    }
  }
  return out;
}

std::optional<Scale> pixelScale(const QImage& image, const QRectF& bounds) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(bounds.width() > 0) || !(bounds.height() > 0)) return std::nullopt;
  return Scale{image.width() / bounds.width(), image.height() / bounds.height()};
}

// `rect` in user space grown to whole device pixels, then mapped back to user space; none when
// the painter's transform cannot be inverted.
std::optional<QRectF> deviceAligned(const QPainter& painter, const QRectF& rect) {
  const QTransform toDevice = painter.deviceTransform();
  bool invertible = false;
  const QTransform toUser = toDevice.inverted(&invertible);
  if (!invertible) return std::nullopt;
  // With a scale of 2, a span from 1.25 to 3.25 maps to 2.5 to 6.5, grows to 2 to 7, and returns
  // as 1.0 to 3.5.
  const QRectF device = toDevice.mapRect(rect.normalized());
  const QRectF whole(QPointF(std::floor(device.left()), std::floor(device.top())),
                     QPointF(std::ceil(device.right()), std::ceil(device.bottom())));
  return toUser.mapRect(whole).normalized();
}

bool canDraw(const QPainter& painter, const QRectF& rect) {
  // Normalized first, so a rectangle dragged up or to the left, with negative width or height,
  // still counts as drawable.
  const QRectF r = rect.normalized();
  return painter.isActive() && r.width() > 0 && r.height() > 0;
}

// Hiding content must replace what lies below outright: no blending, no soft edges.
void prepareForCover(QPainter& painter) {
  // These settings stay on the painter, so callers wrap this in save and restore. Source mode
  // writes the new pixels as they are, alpha included, instead of mixing them with the old ones.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
}

}  // namespace

std::string localizedDescription(CaptureImageOutputError error) {
  switch (error) {
    case CaptureImageOutputError::renderFailed:
      return localized("无法生成截图。请重试，选区和标注仍可编辑。",
                       "Could not render the capture. Your selection and annotations are still "
                       "editable.");
    case CaptureImageOutputError::pngEncodingFailed:
      return localized("无法编码 PNG 图像。", "Could not encode the PNG image.");
    case CaptureImageOutputError::clipboardWriteFailed:
      return localized("系统剪贴板未能接收图片。", "The system clipboard did not accept the image.");
  }
  // A value outside the enum gives an empty text.
  return {};
}

QRect capturePixelRect(const QImage& image, const QRectF& bounds, const QRectF& rect) {
  const auto scale = pixelScale(image, bounds);
  if (!scale) return {};
  const QRectF r = rect.normalized();
  // Measured from the bounds' corner, so bounds that do not start at zero work too. With 2 pixels
  // per unit and bounds at the origin, x from 10.3 to 30.3 becomes 20.6 to 60.6 and is widened to
  // pixels 20 up to 61.
  const double left = (r.left() - bounds.left()) * scale->sx;
  const double top = (r.top() - bounds.top()) * scale->sy;
  const double right = left + r.width() * scale->sx;
  const double bottom = top + r.height() * scale->sy;
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom)) {
    return {};
  }
  // Clip in floating point first, so a far-off rectangle cannot overflow the integers.
  const double x0 = std::clamp(std::floor(left), 0.0, double(image.width()));
  const double y0 = std::clamp(std::floor(top), 0.0, double(image.height()));
  const double x1 = std::clamp(std::ceil(right), 0.0, double(image.width()));
  const double y1 = std::clamp(std::ceil(bottom), 0.0, double(image.height()));
  // Also catches a rectangle wholly off the image, whose two edges clamp to the same value, and a
  // null image, where every edge clamps to 0.
  if (x1 <= x0 || y1 <= y0) return {};
  return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

std::expected<QImage, CaptureImageOutputError> cropAndAnnotate(const QImage& image,
                                                               const AnnotationDrawer& drawer,
                                                               const QRectF& bounds,
                                                               const QRectF& selection) {
  const QRect pixels = capturePixelRect(image, bounds, selection);
  if (pixels.isEmpty()) return std::unexpected(CaptureImageOutputError::renderFailed);
  QImage cut = image.copy(pixels);
  if (cut.isNull()) return std::unexpected(CaptureImageOutputError::renderFailed);
  // Without a drawer the cut keeps the image's own format and no painter is opened.
  if (!drawer) return cut;

  // The cut becomes the bitmap drawn on, converted in place where its format allows.
  cut.setDevicePixelRatio(1);
  // From here the device pixel ratio is 1, so painter units are plain pixels and the scale set
  // below is the whole mapping from canvas to cut.
  QImage out = std::move(cut).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return std::unexpected(CaptureImageOutputError::renderFailed);
  // Holds a value here: without a scale, capturePixelRect would have returned an empty rectangle
  // above.
  const auto scale = pixelScale(image, bounds);
  {
    QPainter painter(&out);
    if (!painter.isActive()) return std::unexpected(CaptureImageOutputError::renderFailed);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale->sx, scale->sy);
    // The offset comes from the rounded pixel block, not from the selection. A selection starting
    // at 10.3 with scale 2 is cut at pixel 20, so the offset is 10.0; using 10.3 would shift the
    // annotations against the picture.
    drawer(painter, QPointF(pixels.x() / scale->sx + bounds.left(),
                            pixels.y() / scale->sy + bounds.top()));
  }
  // Done after the painter's scope has closed, so the image is no longer being painted on when it
  // changes and is returned.
  out.setDevicePixelRatio(image.devicePixelRatio());
  return out;
}

void fillOpaque(QPainter& painter, const QRectF& rect) {
  if (!canDraw(painter, rect)) return;
  const auto aligned = deviceAligned(painter, rect);
  if (!aligned) return;
  painter.save();
  prepareForCover(painter);
  // The aligned rectangle starts on a whole device row, so under a plain scale the bands meet on
  // whole rows as well.
  fillRectInBands(painter, *aligned, Qt::black);
  painter.restore();
}

std::optional<QImage> mosaicImage(const QImage& image, const QRectF& region,
                                  const QRectF& bounds, double blockSize) {
  const auto scale = pixelScale(image, bounds);
  if (!scale) return std::nullopt;
  const QRect pixels = capturePixelRect(image, bounds, region);
  if (pixels.isEmpty()) return std::nullopt;
  // Image pixels per block, from the denser axis. At scale 2 a blockSize of 8 gives 16, so 100
  // pixels become 7 columns; a blockSize of 1 is raised from 2 to 4 and gives 25.
  const double factor = std::max(std::max(scale->sx, scale->sy) * blockSize, 4.0);
  const int w = std::max(1, int(std::ceil(pixels.width() / factor)));
  const int h = std::max(1, int(std::ceil(pixels.height() / factor)));
  // Read in place: a copy of a large region would take fresh memory on every mouse move of a
  // redaction being dragged out.
  const bool direct =
      image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
  // Assigning a QImage shares its pixels, so the direct case copies nothing. Other formats are cut
  // out before conversion, which keeps the converted area down to the region.
  const QImage source = direct ? image : image.copy(pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (source.isNull()) return std::nullopt;
  // Where the region starts in `source`: at its place in the full image when read directly, at
  // zero in a cut.
  const QPoint origin = direct ? pixels.topLeft() : QPoint(0, 0);
  QImage tile = blockMeans(source, QRect(origin, pixels.size()), QSize(w, h));
  if (tile.isNull()) return std::nullopt;
  tile.setDevicePixelRatio(1);
  return tile;
}

void drawMosaic(QPainter& painter, const QImage* tile, const QRectF& rect) {
  if (!canDraw(painter, rect)) return;
  // A missing tile falls back to black, so the content stays hidden even when no mosaic could be
  // made.
  if (!tile || tile->isNull()) {
    fillOpaque(painter, rect);
    return;
  }
  painter.save();
  prepareForCover(painter);
  drawPixelBlocks(painter, *tile, rect);
  painter.restore();
}

void fillRectInBands(QPainter& painter, const QRectF& rect, const QColor& color) {
  const QTransform toDevice = painter.deviceTransform();
  // Only an upright scale or shift has rows that can be counted this way. Rotation, shear or a
  // vertical flip gives 0, and the rectangle is then filled in one call.
  const double scale = toDevice.type() <= QTransform::TxScale && toDevice.m22() > 0 ? toDevice.m22() : 0;
  const double rows = rect.height() * scale;
  if (!(rows > kBandRows)) return painter.fillRect(rect, color);
  const double band = kBandRows / scale;
  // The last band takes what is left. At scale 2 a band is 16 units high, so a height of 50 is
  // filled as 16, 16, 16 and 2.
  for (double top = rect.top(); top < rect.bottom(); top += band) {
    painter.fillRect(QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), color);
  }
}

void drawImageInBands(QPainter& painter, QPointF at, const QImage& image, std::optional<QRect> source) {
  // Pixels asked for outside the image are dropped, and what remains starts at `at`.
  const QRect pixels = source ? source->intersected(image.rect()) : image.rect();
  if (pixels.isEmpty()) return;
  const double dpr = image.devicePixelRatio();
  for (int top = pixels.top(); top <= pixels.bottom(); top += kBandRows) {
    // QRect's bottom is the last row itself, hence the + 1: 70 rows are drawn as 32, 32 and 6.
    const QRect band(pixels.left(), top, pixels.width(), std::min(kBandRows, pixels.bottom() + 1 - top));
    painter.drawImage(QRectF(at + QPointF(0, (top - pixels.top()) / dpr), QSizeF(band.size()) / dpr), image,
                      QRectF(band));
  }
}

void drawPixelBlocks(QPainter& painter, const QImage& image, const QRectF& rect) {
  if (!canDraw(painter, rect) || image.isNull()) return;
  const auto aligned = deviceAligned(painter, rect);
  if (!aligned) return;
  const QTransform toDevice = painter.deviceTransform();
  const QTransform toUser = toDevice.inverted();
  // The aligned edges are whole up to floating-point error, which rounding removes.
  const QRect device = toDevice.mapRect(*aligned).toRect();
  // Only what the clip lets through is made.
  QRect visible = device;
  // Rounded outwards, so a pixel partly inside the clip is still made; the painter's own clip
  // trims the rest.
  if (painter.hasClipping()) visible &= toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect();
  if (visible.isEmpty()) return;
  const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied ? image
                        : image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                  : image.convertToFormat(QImage::Format_RGB32);
  // Block edges on whole device pixels, spread evenly over the rectangle.
  const auto edge = [](int start, int length, int count, int i) {
    // Counted from the full rectangle, not from the visible part, so clipping cannot move a block.
    // Ten device pixels over 3 blocks give edges 0, 3, 7, 10.
    return start + int(std::lround(double(length) * i / count));
  };
  // The image column under each device column.
  std::vector<int> column(std::size_t(visible.width()));
  // c only moves forward as x grows. When the clip cuts off the left side, the inner loop first
  // steps past the hidden blocks.
  for (int x = 0, c = 0; x < visible.width(); ++x) {
    const int at = visible.left() + x;
    while (c + 1 < pixels.width() && edge(device.left(), device.width(), pixels.width(), c + 1) <= at) ++c;
    column[std::size_t(x)] = c;
  }
  // One row of blocks at a time: its pixels made once, copied down its height, then copied to
  // the painter unscaled. The buffer is kept, so no paint waits for fresh memory.
  int tallest = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    // Block heights can differ by one, as with 3, 4 and 3 above, so the buffer must fit the
    // tallest.
    tallest = std::max(tallest, edge(device.top(), device.height(), pixels.height(), y + 1) -
                                    edge(device.top(), device.height(), pixels.height(), y));
  }
  thread_local QImage buffer;
  // Grows to the largest size asked for and is reused after that. Old pixels may remain past the
  // part written below; the source rectangle of each draw leaves them out.
  if (buffer.format() != pixels.format() || buffer.width() < visible.width() || buffer.height() < tallest) {
    buffer = QImage(std::max(buffer.width(), visible.width()), std::max(buffer.height(), tallest), pixels.format());
  }
  const double scale = toDevice.m11() > 0 ? toDevice.m11() : 1;
  // With the painter's own scale as its ratio, one buffer pixel covers one device pixel.
  buffer.setDevicePixelRatio(scale);
  const std::size_t rowBytes = std::size_t(visible.width()) * sizeof(QRgb);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int y = 0; y < pixels.height(); ++y) {
    const int top = std::max(edge(device.top(), device.height(), pixels.height(), y), visible.top());
    const int bottom = std::min(edge(device.top(), device.height(), pixels.height(), y + 1), visible.bottom() + 1);
    // Rows of blocks wholly above or below the visible part are skipped.
    if (bottom <= top) continue;
    const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    auto* first = reinterpret_cast<QRgb*>(buffer.scanLine(0));
    for (int x = 0; x < visible.width(); ++x) first[x] = in[column[std::size_t(x)]];
    for (int r = 1; r < bottom - top; ++r) std::memcpy(buffer.scanLine(r), first, rowBytes);
    painter.drawImage(toUser.map(QPointF(visible.left(), top)), buffer,
                      QRectF(0, 0, visible.width(), bottom - top));
  }
  painter.restore();
}

QString SampledColor::hexText() const {
  return QString::asprintf("#%02X%02X%02X", red, green, blue);
}

QString SampledColor::rgbText() const {
  return QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
}

std::optional<SampledColor> sampleColor(const QImage& image, QPointF point,
                                        const QRectF& bounds) {
  const auto scale = pixelScale(image, bounds);
  if (!scale) return std::nullopt;
  const double fx = std::trunc(scale->sx * (point.x() - bounds.left()));
  const double fy = std::trunc(scale->sy * (point.y() - bounds.top()));
  // Checked before the casts to int, and false for NaN. With 200 pixels over 100 units, x = 99.75
  // reads column 199 while x = 100 gives 200 and is refused.
  if (!(fx >= 0 && fx < image.width() && fy >= 0 && fy < image.height())) return std::nullopt;
  // Converting the one pixel reads any source format the same way; a failed read is no colour.
  const QImage pixel =
      image.copy(int(fx), int(fy), 1, 1).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (pixel.isNull() || pixel.width() != 1 || pixel.height() != 1) return std::nullopt;
  // This format stores bytes in the order red, green, blue, alpha on any processor, so no byte
  // swapping is needed.
  const uchar* bytes = pixel.constScanLine(0);
  return SampledColor{bytes[0], bytes[1], bytes[2]};
}

std::expected<QByteArray, CaptureImageOutputError> pngData(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly)) {
    return std::unexpected(CaptureImageOutputError::pngEncodingFailed);
  }
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return std::unexpected(CaptureImageOutputError::pngEncodingFailed);
  return bytes;
}

std::expected<void, CaptureImageOutputError> copyPNGToPasteboard(const QImage& image,
                                                                  QClipboard& clipboard) {
  auto png = pngData(image);
  if (!png) return std::unexpected(png.error());
  // Replaced in one step: the old contents stay until the new item exists.
  auto* item = new QMimeData;
  item->setData(kPngMime, *png);
  // Until setMimeData is called the item belongs to this function, so it is deleted here on
  // failure.
  if (!item->hasFormat(kPngMime)) {
    delete item;
    return std::unexpected(CaptureImageOutputError::clipboardWriteFailed);
  }
  // The clipboard takes ownership of the item, which must not be deleted afterwards.
  clipboard.setMimeData(item);
  // setMimeData reports no result, so success is judged by reading the bytes back and comparing
  // them.
  const QMimeData* now = clipboard.mimeData();
  if (!now || now->data(kPngMime) != *png) {
    return std::unexpected(CaptureImageOutputError::clipboardWriteFailed);
  }
  return {};
}

}  // namespace quorvane
