#include "Quorvane/textrecognition/ocr_table.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Blocks on a square image (aspect ratio 1), so x units equal heights.
OCRTextBlock block(std::string text, double x, double midY, double width = 0.1, double height = 0.04) {
  return {std::move(text), {x, midY - height / 2, width, height}};
}

using Rows = std::vector<std::vector<std::string>>;

TEST(OCRTableDetect, FewerThanFourBlocksGiveNoTable) {
  EXPECT_FALSE(OCRTable::detect({block("a", 0.1, 0.9), block("b", 0.6, 0.9), block("c", 0.1, 0.8)}, 1.0));
}

TEST(OCRTableDetect, TwoColumnList) {
  std::vector<OCRTextBlock> blocks;
  const char* names[] = {"Name", "Alice", "Bob", "Carol"};
  const char* ages[] = {"Age", "31", "27", "45"};
  for (int r = 0; r < 4; ++r) {
    blocks.push_back(block(ages[r], 0.6, 0.9 - r * 0.1));  // out of order on purpose
    blocks.push_back(block(names[r], 0.1, 0.9 - r * 0.1));
  }
  const auto table = OCRTable::detect(blocks, 1.0);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows, (Rows{{"Name", "Age"}, {"Alice", "31"}, {"Bob", "27"}, {"Carol", "45"}}));
  EXPECT_EQ(table->rowCount(), 4u);
  EXPECT_EQ(table->columnCount(), 2u);
}

TEST(OCRTableDetect, CloseBlocksMergeIntoOneWord) {
  // 0.6 x units = 0.024; "New" and "York" are 0.02 apart.
  std::vector<OCRTextBlock> blocks = {
      block("City", 0.1, 0.9), block("Pop", 0.6, 0.9),
      block("New", 0.1, 0.8, 0.05), block("York", 0.17, 0.8, 0.08), block("8M", 0.6, 0.8),
      block("Paris", 0.1, 0.7), block("2M", 0.6, 0.7),
  };
  const auto table = OCRTable::detect(blocks, 1.0);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows, (Rows{{"City", "Pop"}, {"New York", "8M"}, {"Paris", "2M"}}));
}

TEST(OCRTableDetect, ProseGivesNoTable) {
  std::vector<OCRTextBlock> blocks;
  for (int r = 0; r < 5; ++r) blocks.push_back(block("a line of prose", 0.1, 0.9 - r * 0.1, 0.8));
  EXPECT_FALSE(OCRTable::detect(blocks, 1.0));
}

TEST(OCRTableDetect, SpanningHeaderLandsInTheColumnOfItsCentre) {
  std::vector<OCRTextBlock> blocks = {
      block("Quarterly figures", 0.3, 0.95, 0.4),  // centre 0.5, right of the separator
      block("Q1", 0.1, 0.85), block("10", 0.6, 0.85),
      block("Q2", 0.1, 0.75), block("12", 0.6, 0.75),
  };
  const auto table = OCRTable::detect(blocks, 1.0);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows, (Rows{{"", "Quarterly figures"}, {"Q1", "10"}, {"Q2", "12"}}));
}

TEST(OCRTableDetect, ContradictionsGiveNoTable) {
  // Two words of one row between the same separators.
  std::vector<OCRTextBlock> crowded = {
      block("a", 0.1, 0.9), block("b", 0.6, 0.9),
      block("c", 0.1, 0.8), block("d", 0.6, 0.8),
      block("e", 0.05, 0.7, 0.05), block("f", 0.2, 0.7, 0.05),
  };
  EXPECT_FALSE(OCRTable::detect(crowded, 1.0));
  // The third column is filled in one row only.
  std::vector<OCRTextBlock> lonely = {
      block("a", 0.1, 0.9), block("b", 0.4, 0.9), block("x", 0.75, 0.9),
      block("c", 0.1, 0.8), block("d", 0.4, 0.8),
      block("e", 0.1, 0.7), block("f", 0.4, 0.7),
  };
  EXPECT_FALSE(OCRTable::detect(lonely, 1.0));
}

TEST(OCRTableGroupIntoRows, CentresExactlyAtTheToleranceShareARow) {
  // Quarters are exact in binary, so the difference is exactly the tolerance.
  const auto rows = OCRTable::groupIntoRows(
      {block("a", 0.1, 0.75, 0.1, 0.5), block("b", 0.5, 0.5, 0.1, 0.5), block("c", 0.1, 0.25, 0.1, 0.5)},
      0.25, 0.01);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 2u);
  EXPECT_EQ(rows[0][0].text, "a");
  EXPECT_EQ(rows[0][1].text, "b");
  EXPECT_EQ(rows[1][0].text, "c");  // compared with the row's first block, not with "b"
}

TEST(OCRTableTsv, FlattensTabsAndLineBreaks) {
  const OCRTable table{{{"a\tb", "c\r\nd", "e\n\nf"}, {"", "x\u2028y", "z"}}};
  EXPECT_EQ(table.tsvText(), "a b\tc d\te  f\n\tx y\tz");
  EXPECT_EQ(OCRTable{}.tsvText(), "");
}

}  // namespace
}  // namespace quorvane
