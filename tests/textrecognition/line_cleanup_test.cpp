#include "Quorvane/textrecognition/line_cleanup.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// A line of words separated by single spaces, each word with its confidence; one symbol per
// word at its start.
ocr::RecognizedTextLine lineOf(std::vector<std::pair<std::string, float>> words) {
  ocr::RecognizedTextLine line;
  line.confidence = 90;
  for (const auto& [text, confidence] : words) {
    if (!line.text.empty()) line.text += ' ';
    const std::size_t begin = line.text.size();
    line.text += text;
    line.words.push_back({begin, line.text.size(), confidence, {}});
    line.symbols.push_back({begin, {int(begin), 0, int(begin) + 1, 10}});
  }
  return line;
}

TEST(LineCleanup, MarksAndLookAlikes) {
  struct Case {
    std::vector<std::pair<std::string, float>> words;
    std::string cleaned;
  };
  const Case cases[] = {
      // a sidebar icon read as an unsure CJK character beside a label
      {{{"實", 40}, {"Starred", 93}}, "Starred"},
      {{{"十", 60}, {"Other", 91}, {"Locations", 90}}, "Other Locations"},
      // a sure one stays: it may be real text
      {{{"中", 95}, {"Starred", 93}}, "中 Starred"},
      // dashes and punctuation in Latin text
      {{{"notes", 92}, {"一", 85}, {"Wednesday", 92}, {"pm，", 88}, {"room", 93}}, "notes — Wednesday pm, room"},
      // ... but not in Chinese text
      {{{"下一步：优化识别", 90}}, "下一步：优化识别"},
      {{{"中文测试", 88}, {"一", 85}, {"截图", 88}}, "中文测试 一 截图"},
  };
  for (const auto& c : cases) {
    const auto cleaned = cleanedLine(lineOf(c.words));
    EXPECT_EQ(cleaned.text, c.cleaned);
    // Every kept word still starts where its symbol points.
    ASSERT_EQ(cleaned.symbols.size(), cleaned.words.size()) << c.cleaned;
    for (std::size_t i = 0; i < cleaned.words.size(); ++i) {
      EXPECT_EQ(cleaned.symbols[i].offset, cleaned.words[i].begin) << c.cleaned;
      EXPECT_LE(cleaned.words[i].end, cleaned.text.size());
    }
  }
}

TEST(LineCleanup, AColumnOfIconsBeforeLabels) {
  // First words at one place on each line; the labels after them.
  auto lines = [](std::vector<std::string> firsts) {
    std::vector<ocr::RecognizedTextLine> out;
    for (const std::string& first : firsts) {
      ocr::RecognizedTextLine l = lineOf({{first, 92}, {"Label", 95}});
      l.words[0].box = {23, 0, 39, 16};
      l.words[1].box = {48, 0, 90, 16};
      out.push_back(l);
    }
    return out;
  };
  auto firstTexts = [](const std::vector<ocr::RecognizedTextLine>& ls) {
    std::vector<std::string> out;
    for (const auto& l : ls) out.push_back(l.text);
    return out;
  };
  auto sidebar = lines({"%¥©", "@", "品", "TW", "+"});
  dropIconColumns(sidebar);
  EXPECT_EQ(firstTexts(sidebar), std::vector<std::string>(5, "Label"));
  // A prompt reads the same on every line; list numbers are digits; two lines are no column.
  for (auto kept : {lines({"$", "$", "$"}), lines({"1.", "2.", "3."}), lines({"@", "+"})}) {
    const auto before = firstTexts(kept);
    dropIconColumns(kept);
    EXPECT_EQ(firstTexts(kept), before);
  }
}

TEST(LineCleanup, TableRulesApartFromTheCellsButNotLettersReadAsBars) {
  // Line 20 px high; word boxes laid out by the gaps given before each word.
  auto cleaned = [](std::vector<std::pair<std::string, int>> words) {
    std::vector<std::pair<std::string, float>> texts;
    for (const auto& [text, gap] : words) texts.push_back({text, 90});
    ocr::RecognizedTextLine l = lineOf(texts);
    l.box = {0, 0, 400, 20};
    int x = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      x += words[i].second;
      l.words[i].box = {x, 0, x + 30, 20};
      x += 30;
    }
    return cleanedLine(l).text;
  };
  EXPECT_EQ(cleaned({{"Recognition", 0}, {"|", 12}, {"张伟", 12}}), "Recognition 张伟");
  EXPECT_EQ(cleaned({{"|", 0}, {"tem", 0}, {"Owner", 40}}), "| tem Owner") << "a bar touching a word stays";
  EXPECT_EQ(cleaned({{"|tem", 0}, {"Owner", 40}}), "Item Owner") << "a bar starting small letters is an I";
}

TEST(LineCleanup, SymbolsAfterAShorterLookAlikeMoveWithIt) {
  ocr::RecognizedTextLine line = lineOf({{"3，2", 90}, {"items", 90}});
  // one symbol per character of "3，2"
  line.symbols = {{0, {}}, {1, {}}, {4, {}}, {6, {}}};
  const auto cleaned = cleanedLine(line);
  EXPECT_EQ(cleaned.text, "3,2 items");
  ASSERT_EQ(cleaned.symbols.size(), 4u);
  EXPECT_EQ(cleaned.symbols[2].offset, 2u);
  EXPECT_EQ(cleaned.symbols[3].offset, 4u);
}

TEST(LineCleanup, LinesSplitAtBlankRowsAndCutLines) {
  // Two bands of ink, 12 and 3 rows high, with blank rows between and around them.
  ocr::GreyImage page{40, 30, std::vector<std::uint8_t>(40 * 30, 255)};
  for (int y : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 26, 27, 28}) {
    for (int x = 5; x < 30; x += 3) page.pixels[std::size_t(y) * 40 + std::size_t(x)] = 0;
  }
  const auto parts = splitAtBlankRows(page, {0, 2, 40, 30});
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], (ocr::PixelBox{0, 4, 40, 16}));
  EXPECT_EQ(parts[1], (ocr::PixelBox{0, 26, 40, 29}));
  EXPECT_EQ(splitAtBlankRows(page, {0, 4, 40, 16}).size(), 1u);

  EXPECT_EQ(medianHeight({{0, 0, 1, 20}, {0, 0, 1, 8}, {0, 0, 1, 21}}), 20);
  EXPECT_TRUE(isCutByEdge({0, 92, 100, 100}, 100, 20));
  EXPECT_TRUE(isCutByEdge({0, 0, 100, 9}, 100, 20));
  EXPECT_FALSE(isCutByEdge({0, 80, 100, 100}, 100, 20)) << "a whole line at the edge";
  EXPECT_FALSE(isCutByEdge({0, 40, 100, 48}, 100, 20)) << "a short line inside";
}

TEST(LineCleanup, TraditionalHanOrNot) {
  struct Case {
    const char* text;
    bool traditional;
  };
  const Case cases[] = {
      {"會議記錄.txt", true},  {"会议记录.txt", false}, {"会議", true},     {"下一步", false} /* both scripts */,
      {"Budget 2025.xlsx", false}, {"テキスト", false},  {"안녕하세요", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasTraditionalHan(c.text), c.traditional) << c.text;
}

TEST(LineCleanup, LatinOrNot) {
  EXPECT_TRUE(readsAsLatin("Meeting notes 一 3 pm"));
  EXPECT_FALSE(readsAsLatin("中文与 English 混排的句子"));
  EXPECT_FALSE(readsAsLatin("1,284"));
}

}  // namespace
}  // namespace quorvane
