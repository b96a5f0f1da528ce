#pragma once

#include <algorithm>
#include <string>

namespace quorvane {

// A run of pixels (a column, a row) holds ink when its brightest and darkest grey values are
// at least this far apart.
inline constexpr int kBlankContrast = 29;

// A rectangle in normalised image coordinates: 0...1 across the image's width and height,
// origin at the bottom-left, y growing upwards.
struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double maxX() const { return x + width; }
  double midX() const { return x + width * 0.5; }
  double minY() const { return y; }
  double maxY() const { return y + height; }
  double midY() const { return y + height * 0.5; }
  NormalizedRect united(const NormalizedRect& o) const {
    const double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    const double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
  }
  bool operator==(const NormalizedRect&) const = default;
};

// One recognised line, or in table mode one cell of a line.
struct OCRTextBlock {
  // Trimmed; never empty.
  std::string text;
  NormalizedRect boundingBox;
  bool operator==(const OCRTextBlock&) const = default;
};

}  // namespace quorvane
