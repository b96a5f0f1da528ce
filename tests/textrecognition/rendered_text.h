/*
 * Draws known text into images for recognition tests, either as single lines or as a table with
 * fixed column positions. Text is not wrapped, so whatever passes the image width is cut off.
 */
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <vector>

namespace quorvane::testing {

// Black text on white, one line per entry, in `family` at `pixelSize`.
inline QImage renderLines(const std::vector<QString>& lines, const QString& family = "Noto Sans CJK SC",
                          int pixelSize = 28, int width = 900) {
  const int lineHeight = pixelSize * 2;
  QImage image(width, lineHeight * int(lines.size()) + pixelSize * 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font(family);
  font.setPixelSize(pixelSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The y passed here is the baseline, not the top of the text. At 28 px the first baseline is
    // at 56 and the next at 112; a one-line image is 112 px high.
    painter.drawText(pixelSize, pixelSize + lineHeight * int(i) + pixelSize, lines[i]);
  }
  return image;
}

// Cells drawn at fixed column lefts, one row per entry.
inline QImage renderTable(const std::vector<std::vector<QString>>& rows, const std::vector<int>& columnLefts,
                          int pixelSize = 26, int width = 900) {
  const int rowHeight = pixelSize * 2;
  QImage image(width, rowHeight * int(rows.size()) + pixelSize * 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(pixelSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Each row may have at most as many cells as columnLefts has entries, since the index is not
      // checked. Shorter rows are fine.
      painter.drawText(columnLefts[c], pixelSize + rowHeight * int(r) + pixelSize, rows[r][c]);
    }
  }
  return image;
}

}  // namespace quorvane::testing
