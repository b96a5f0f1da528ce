/*
 * Checks how recognised text is put in order and cut into cells: sorting blocks into reading
 * order, finding wide blank runs in a line, splitting the line at them, and telling ideographs
 * from other characters. Lines are drawn as plain bars, and the character positions come from a
 * table in each test, so the expected edges are exact pixel numbers. Bars are placed in pixels
 * from the top, while boxes are fractions of the image with the origin at the bottom-left; box()
 * converts between the two.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Quorvane/textrecognition/text_recognition.h"

namespace quorvane {
namespace {

OCRTextBlock at(std::string text, double minX, double midY, double height = 0.02) {
  return {std::move(text), {minX, midY - height / 2, 0.2, height}};
}

std::vector<std::string> texts(const std::vector<OCRTextBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.text);
  return out;
}

using Texts = std::vector<std::string>;

TEST(ReadingOrder, SameRowWithinTheDistanceOtherwiseHigherFirst) {
  // The centres differ by 0.025, the largest distance that still counts as one row, so the left
  // edge decides. The second half moves them to 0.0251 apart and height decides instead, although
  // the higher block is on the right.
  std::vector<OCRTextBlock> sameRow = {at("right", 0.6, 0.525, 0.05), at("left", 0.1, 0.5, 0.05)};
  sortIntoReadingOrder(sameRow);
  EXPECT_EQ(texts(sameRow), (Texts{"left", "right"}));

  std::vector<OCRTextBlock> twoRows = {at("left", 0.1, 0.5, 0.05), at("right", 0.6, 0.5251, 0.05)};
  sortIntoReadingOrder(twoRows);
  EXPECT_EQ(texts(twoRows), (Texts{"right", "left"}));
}

// Distance alone would join these: 21/900 is 0.0233, below 0.025. The boxes are only 16/900 =
// 0.0178 high and so do not overlap, which keeps them apart. The second item also starts further
// left, so treating both as one row would swap them.
TEST(ReadingOrder, ShortLinesOneUnderTheOtherAreTwoRows) {
  // List items 21 px apart on a 900 px page, 16 px high: centres 0.023 apart, no overlap.
  std::vector<OCRTextBlock> list = {at("2. second", 0.040, 1 - 179.0 / 900, 16.0 / 900),
                                    at("1. first", 0.045, 1 - 158.0 / 900, 16.0 / 900)};
  sortIntoReadingOrder(list);
  EXPECT_EQ(texts(list), (Texts{"1. first", "2. second"}));
}

// Blocks 0.01 apart in height are read across, left to right, before the next pair: the order goes
// row by row, not down one column and then the other.
TEST(ReadingOrder, TwoColumnsAtSlightlyDifferentHeights) {
  std::vector<OCRTextBlock> blocks = {at("r2", 0.55, 0.69), at("l1", 0.05, 0.80), at("r1", 0.55, 0.79),
                                      at("l2", 0.05, 0.70)};
  sortIntoReadingOrder(blocks);
  EXPECT_EQ(texts(blocks), (Texts{"l1", "r1", "l2", "r2"}));
}

TEST(ReadingOrder, EqualLeftEdgesKeepTheirOrderAndLongInputsSort) {
  // The three centres lie within 0.02 of each other and the left edges are equal, so neither
  // height nor position separates them and the input order has to survive.
  std::vector<OCRTextBlock> ties = {at("first", 0.1, 0.5), at("second", 0.1, 0.51), at("third", 0.1, 0.49)};
  sortIntoReadingOrder(ties);
  EXPECT_EQ(texts(ties), (Texts{"first", "second", "third"}));

  // Many rows, given bottom-up: more than one run, merged.
  std::vector<OCRTextBlock> page;
  for (int r = 0; r < 40; ++r) {
    page.push_back(at("b" + std::to_string(r), 0.6, 0.02 + r * 0.024));
    page.push_back(at("a" + std::to_string(r), 0.1, 0.02 + r * 0.024));
  }
  // Even indexes hold the "b" blocks. Raising those of odd rows by 0.05, about two row steps of
  // 0.024, puts them level with other rows: b1 moves from 0.044 to 0.094, next to a3 at 0.092.
  for (int r = 0; r < 40; ++r) page[std::size_t(2 * r)].boundingBox.y += (r % 2) * 0.05;
  sortIntoReadingOrder(page);
  // Only neighbours are compared, not one fixed order. The 1e-12 absorbs rounding in the
  // subtraction.
  for (std::size_t i = 1; i < page.size(); ++i) {
    const auto& a = page[i - 1].boundingBox;
    const auto& b = page[i].boundingBox;
    // Neighbours never read against the test: a later block is never clearly higher.
    EXPECT_FALSE(b.midY() - a.midY() > 0.025 + 1e-12) << i;
  }
}

// A white image with black bars standing in for glyphs: (left, width) in pixels of one line.
QImage lineImage(int width, int height, int top, int lineHeight, std::vector<std::pair<int, int>> bars) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  for (auto [x, w] : bars) p.fillRect(x, top, w, lineHeight, Qt::black);
  return image;
}

// The normalised box of the pixel rectangle (x, top, w, h) of `image`.
NormalizedRect box(const QImage& image, double x, double top, double w, double h) {
  // Pixel rows count down and normalised y counts up, so the bottom edge of the rectangle becomes
  // y: top 40 and height 20 in a 100 px image give y = 0.4 and height 0.2.
  return {x / image.width(), 1 - (top + h) / image.height(), w / image.width(), h / image.height()};
}

// The bars cover 50–110, 120–160 and 200–250, leaving inner runs of 10 and 40 px. The box reaches
// from 30 to 330, yet its blank margins of 20 and 80 px are not reported: gaps lie between inked
// columns only.
TEST(BlankColumnProfile, InkedExtentAndWideGaps) {
  // Line height 20: gaps of at least 14 px count.
  const QImage image = lineImage(400, 100, 40, 20, {{50, 60}, {120, 40}, {200, 50}});
  const auto profile = blankColumnProfile(image, box(image, 30, 40, 300, 20));
  ASSERT_TRUE(profile);
  EXPECT_DOUBLE_EQ(profile->inkMin, 50.0 / 400);
  EXPECT_DOUBLE_EQ(profile->inkMax, 250.0 / 400);
  ASSERT_EQ(profile->gaps.size(), 1u);  // the 10 px run is too narrow
  EXPECT_DOUBLE_EQ(profile->gaps[0].lower, 160.0 / 400);
  EXPECT_DOUBLE_EQ(profile->gaps[0].upper, 200.0 / 400);

  EXPECT_FALSE(blankColumnProfile(image, box(image, 300, 40, 80, 20)));   // all one colour
  EXPECT_FALSE(blankColumnProfile(image, {1.5, 0.2, 0.3, 0.1}));           // outside the image
  EXPECT_FALSE(blankColumnProfile(QImage(), {0, 0, 1, 1}));
}

// Character boxes for a line whose characters are laid out at the given pixel lefts.
RecognizedLine candidate(const QImage& image, std::string text, std::vector<std::pair<std::size_t, int>> lefts) {
  // The offset is a byte position in the UTF-8 text. The image is captured by reference and must
  // outlive the returned line, while the table is copied. An offset that is not listed has no box.
  return {std::move(text), [&image, lefts](std::size_t offset) -> std::optional<NormalizedRect> {
            for (auto [o, x] : lefts) {
              if (o == offset) return NormalizedRect{double(x) / image.width(), 0, 0.01, 0.1};
            }
            return std::nullopt;
          }};
}

TEST(SegmentLineCells, WordsSplitAtWideGapsOnly) {
  const QImage image = lineImage(400, 100, 40, 20, {{50, 60}, {200, 50}});
  const NormalizedRect line = box(image, 40, 40, 230, 20);
  // Byte 6 is the "b" of "beta"; its left edge at 200 px, after the blank run 110–200, puts it in
  // the second cell. The cells take their horizontal edges from the ink, not from the line box
  // 40–270, and their y from the line.
  const auto cells = segmentLineCells(candidate(image, "alpha beta", {{6, 200}}), {"alpha beta", line}, image);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].text, "alpha");
  EXPECT_EQ(cells[1].text, "beta");
  EXPECT_DOUBLE_EQ(cells[0].boundingBox.minX(), 50.0 / 400);
  EXPECT_DOUBLE_EQ(cells[0].boundingBox.maxX(), 110.0 / 400);
  EXPECT_DOUBLE_EQ(cells[1].boundingBox.minX(), 200.0 / 400);
  EXPECT_DOUBLE_EQ(cells[1].boundingBox.maxX(), 250.0 / 400);
  EXPECT_DOUBLE_EQ(cells[1].boundingBox.y, line.y);

  // A narrow run keeps one cell, with the ink box.
  const QImage narrow = lineImage(400, 100, 40, 20, {{50, 60}, {120, 50}});
  const auto one = segmentLineCells(candidate(narrow, "alpha beta", {{6, 120}}), {"alpha beta", line}, narrow);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, "alpha beta");
  EXPECT_DOUBLE_EQ(one[0].boundingBox.minX(), 50.0 / 400);
  EXPECT_DOUBLE_EQ(one[0].boundingBox.maxX(), 170.0 / 400);
}

TEST(SegmentLineCells, SixIdeographsInThreeCells) {
  // Ideographs 20 px wide, 2 px apart, with 30 px runs after the second and the fourth.
  const int lefts[] = {50, 72, 122, 144, 194, 216};
  std::vector<std::pair<int, int>> bars;
  std::vector<std::pair<std::size_t, int>> boxes;
  for (int i = 0; i < 6; ++i) {
    bars.push_back({lefts[i], 20});
    // Each of these ideographs takes three bytes in UTF-8, so the fourth one starts at byte 9.
    boxes.push_back({std::size_t(i) * 3, lefts[i]});
  }
  const QImage image = lineImage(400, 100, 40, 20, bars);
  const std::string text = "一二三四五六";
  const auto cells = segmentLineCells(candidate(image, text, boxes), {text, box(image, 45, 40, 200, 20)}, image);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].text, "一二");
  EXPECT_EQ(cells[1].text, "三四");
  EXPECT_EQ(cells[2].text, "五六");
}

TEST(SegmentLineCells, SingleCharacterAndBlankLinesKeepOneCell) {
  const QImage image = lineImage(400, 100, 40, 20, {{50, 20}, {200, 20}});
  const NormalizedRect line = box(image, 40, 40, 200, 20);
  // The bars leave a run of 130 px, far above the limit, but one character cannot be divided
  // between two cells. The box still shrinks to the ink.
  const auto single = segmentLineCells(candidate(image, "A", {{0, 50}}), {"A", line}, image);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_DOUBLE_EQ(single[0].boundingBox.minX(), 50.0 / 400);

  // The last bar ends at 220, so this box holds no ink to measure. The line then keeps its text
  // and its box unchanged, even with two words in it.
  const NormalizedRect blank = box(image, 250, 40, 100, 20);
  const auto kept = segmentLineCells(candidate(image, "x y", {}), {"x y", blank}, image);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].boundingBox, blank);
}

// Kana and Hangul do not count, although they too are East Asian scripts. The zero 〇 does,
// although Unicode places it outside the main ideograph blocks.
TEST(IsIdeographic, ByTheUnicodeProperty) {
  EXPECT_TRUE(isIdeographic("中"));
  EXPECT_TRUE(isIdeographic("〇"));
  EXPECT_FALSE(isIdeographic("あ"));
  EXPECT_FALSE(isIdeographic("한"));
  EXPECT_FALSE(isIdeographic("A"));
  EXPECT_FALSE(isIdeographic(""));
}

}  // namespace
}  // namespace quorvane
