/*
 * Converts an image to RGBA and has libpng's simplified API write it straight to memory in two
 * passes.
 */
#include "Quorvane/ui/png_encoding.h"

#include <png.h>

namespace quorvane {

std::optional<QByteArray> encodePNG(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  // Straight alpha in red, green, blue, alpha byte order, matching PNG_FORMAT_RGBA; premultiplied
  // pixels would come out too dark.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(rgba.width());
  png.height = png_uint_32(rgba.height());
  png.format = PNG_FORMAT_RGBA;
  // In components, one byte each.
  const auto stride = png_int_32(rgba.bytesPerLine());
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.constBits(), stride, nullptr)) return std::nullopt;
  QByteArray bytes(qsizetype(size), Qt::Uninitialized);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.constBits(), stride, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  // The second call sets size to the bytes written, so the array is cut to that.
  bytes.truncate(qsizetype(size));
  return bytes;
}

}  // namespace quorvane
