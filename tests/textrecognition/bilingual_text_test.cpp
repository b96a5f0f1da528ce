/*
 * Pins down the text helpers that prepare recognised text for a bilingual view: choosing a target
 * language, cutting text into lines, merging those into sentences and making line records. The
 * helpers are called directly with literal input and compared with whole results, so a stray space
 * or a changed separator fails a test.
 */
#include "Quorvane/textrecognition/bilingual_text.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Lines = std::vector<std::string>;

// The cases fit one rule: English when twice the ideographs is at least the number of letters, and
// at least one ideograph is present. Without that second condition "" and the digits would give
// "en", since 0 ≥ 0.
TEST(GuessTargetLanguage, ChoosesByTheShareOfIdeographs) {
  struct Case {
    std::string text;
    std::string target;
  };
  const Case cases[] = {
      {"中文测试ab", "en"},         // four ideographs, two letters
      {"中文abcde", "zh-CN"},       // two ideographs, five letters
      {"12345 678", "zh-CN"},       // digits count for neither
      {"ひらがなカタカナ", "zh-CN"},  // kana are letters, not ideographs
      {"안녕하세요", "zh-CN"},
      {"", "zh-CN"},
      {"Hello, world", "zh-CN"},
      {"你好 world", "zh-CN"},      // 2 × 2 < 5
      {"你好吗 world", "en"},       // 2 × 3 ≥ 5
  };
  for (const auto& c : cases) EXPECT_EQ(guessTargetLanguage(c.text), c.target) << c.text;
}

TEST(SplitLines, CutsAtEveryNewlineAndDropsEmptyPieces) {
  // Pieces are trimmed as well as cut, so " b " comes back as "b".
  EXPECT_EQ(splitLines("a\r\n\r\n b "), (Lines{"a", "b"}));
  EXPECT_EQ(splitLines("one\u2028two\u0085three\fx"), (Lines{"one", "two", "three", "x"}));
  EXPECT_EQ(splitLines(" \n\t\n"), Lines{});
}

TEST(MergeIntoSentences, JoinsUntilASentenceMarkOrALongBuffer) {
  EXPECT_EQ(mergeIntoSentences({"first line", "second.", "third"}),
            (Lines{"first line second.", "third"}));
  EXPECT_EQ(mergeIntoSentences({"Note:", "next"}), (Lines{"Note:", "next"}));
  EXPECT_EQ(mergeIntoSentences({"中文：", "下一行"}), (Lines{"中文：", "下一行"}));
  // Lines are joined with a space even between ideographs.
  EXPECT_EQ(mergeIntoSentences({"第一行", "第二行"}), (Lines{"第一行 第二行"}));
  EXPECT_EQ(mergeIntoSentences({"  ", "a ", "", " b"}), (Lines{"a b"}));

  const std::string long130(130, 'x');
  // The length is looked at before a line is added, not after: 130 characters close the buffer,
  // while 100 still take another 100, giving 100 + 1 + 100 = 201.
  EXPECT_EQ(mergeIntoSentences({long130, "y"}), (Lines{long130, "y"}));
  const std::string hundred(100, 'z');
  const auto joined = mergeIntoSentences({hundred, hundred});
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].size(), 201u);
  // Characters are grapheme clusters: 120 ideographs (360 bytes) are still short.
  std::string ideographs;
  for (int i = 0; i < 120; ++i) ideographs += "字";
  EXPECT_EQ(mergeIntoSentences({ideographs, "b"}).size(), 1u);
  // One more ideograph makes 121, which is past the limit.
  EXPECT_EQ(mergeIntoSentences({ideographs + "字", "b"}).size(), 2u);
}

TEST(BilingualLine, StartsPendingWithAFreshId) {
  const auto a = BilingualLine::make("one");
  const auto b = BilingualLine::make("one");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.original, "one");
  EXPECT_FALSE(a.translated);
  EXPECT_FALSE(a.failed);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorvane
