#include "platform/pdf/pdf_document.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include "tests/support/temp_dir.h"

namespace quorvane::pdf {
namespace {

// An A5 page (420 x 595 points) whose left third is black.
std::filesystem::path writeThirdBlackPage(const testing::TempDir& dir) {
  const auto file = dir / "third.pdf";
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  painter.fillRect(QRect(0, 0, 140, 595), Qt::black);
  return file;
}

TEST(PDFDocument, RendersPagesAsOneGreyPicture) {
  testing::TempDir dir;
  auto document = PDFDocument::open(writeThirdBlackPage(dir));
  ASSERT_TRUE(document);
  auto image = document->render(0, 840, 2400);
  ASSERT_TRUE(image);
  // Fitted into the box, the page's shape kept; one byte a pixel, rows back to back.
  EXPECT_EQ(image->width, 840);
  EXPECT_EQ(image->height, 1190);
  ASSERT_EQ(image->pixels.size(), std::size_t(840) * 1190);
  // Rows misread with another stride or pixel size would show the band more than once.
  for (int y : {0, 400, 1189}) {
    const std::uint8_t* row = image->pixels.data() + std::size_t(y) * 840;
    for (int x : {0, 100, 270}) EXPECT_LT(row[x], 40) << x << "," << y;
    for (int x : {290, 420, 600, 839}) EXPECT_GT(row[x], 215) << x << "," << y;
  }
}

TEST(PDFDocument, RefusesWhatIsNotARenderablePage) {
  testing::TempDir dir;
  auto document = PDFDocument::open(writeThirdBlackPage(dir));
  ASSERT_TRUE(document);
  EXPECT_FALSE(document->render(1, 100, 100));
  EXPECT_FALSE(document->render(0, 0, 100));
  EXPECT_FALSE(PDFDocument::open(dir.path()));
}

}  // namespace
}  // namespace quorvane::pdf
