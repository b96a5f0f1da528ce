#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::testing {

// One page of a generated PDF: text drawn as text, or (image) drawn into a picture first, so
// the page carries no text layer.
struct PDFPage {
  std::string text;
  bool image = false;
};

// Writes an A4-ish PDF with one page per entry.
inline void writePDF(const std::filesystem::path& file, const std::vector<PDFPage>& pages) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QPageSize::A5));
  QPainter painter(&writer);
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  painter.setFont(font);
  QRect area(20, 20, 360, 540);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) writer.newPage();
    const auto text = QString::fromStdString(pages[i].text);
    if (!pages[i].image) {
      painter.drawText(area, Qt::TextWordWrap, text);
      continue;
    }
    QImage picture(1000, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter pen(&picture);
    QFont big("DejaVu Sans");
    big.setPixelSize(56);
    pen.setFont(big);
    pen.setPen(Qt::black);
    pen.drawText(picture.rect().adjusted(30, 30, -30, -30), Qt::TextWordWrap, text);
    pen.end();
    painter.drawImage(QRect(20, 20, 360, 108), picture);
  }
}

}  // namespace quorvane::testing
