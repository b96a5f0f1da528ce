#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Quorvane/textrecognition/ocr_types.h"

namespace quorvane {

// A table rebuilt from recognised cells: rows top to bottom, each with one cell per column
// (an empty string where no word fell). Cell texts may be edited; the shape never changes.
struct OCRTable {
  std::vector<std::vector<std::string>> rows;

  // A table when the blocks' geometry clearly forms one, else none. `blocks` are the cell
  // blocks in recognition order; `aspectRatio` is the image's width / height in pixels.
  static std::optional<OCRTable> detect(const std::vector<OCRTextBlock>& blocks, double aspectRatio);

  // Cells joined with tabs, rows with "\n"; a tab or line break inside a cell becomes a space.
  std::string tsvText() const;

  std::size_t rowCount() const { return rows.size(); }
  // The width of the first row (0 without rows).
  std::size_t columnCount() const { return rows.empty() ? 0 : rows.front().size(); }

  // Steps of detect, exposed for tests.
  using Row = std::vector<OCRTextBlock>;
  struct Interval {
    double lower = 0;
    double upper = 0;
  };
  struct Channel {
    double center = 0;
    double width = 0;
  };
  static std::vector<Row> groupIntoRows(const std::vector<OCRTextBlock>& blocks, double rowTolerance,
                                        double mergeDistance);
  static std::vector<Interval> rowGaps(const Row& row);
  static std::vector<Channel> columnGaps(std::vector<OCRTextBlock> words, double narrowestWidth);

  bool operator==(const OCRTable&) const = default;
};

}  // namespace quorvane
