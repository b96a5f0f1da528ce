#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace quorvane {

// `image` as PNG bytes (8-bit RGBA); none when it is null or cannot be encoded. Written with
// libpng itself: Qt's image writer loads every image-format plugin, and the libraries they
// need, for as long as the program runs, just to write one PNG.
std::optional<QByteArray> encodePNG(const QImage& image);

}  // namespace quorvane
