#include "shared/text.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(Text, TrimRemovesWhitespaceAndLineBreaksAtBothEnds) {
  EXPECT_EQ(trimmed("  a b \n\t"), "a b");
  EXPECT_EQ(trimmed("\u3000\u2028x\u00a0"), "x");  // ideographic space, line separator, nbsp
  EXPECT_EQ(trimmed(" \r\n "), "");
  EXPECT_EQ(trimmed("\xff a \xfe"), "\xff a \xfe");  // invalid bytes are not white space
}

TEST(Text, GraphemeClustersCountAsOneCharacter) {
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount("e\u0301"), 1u);                              // e + combining acute
  EXPECT_EQ(graphemeCount("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1u);  // family emoji
  EXPECT_EQ(graphemeCount("中文"), 2u);
  EXPECT_EQ(graphemePrefix("中文字", 2), "中文");
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
  EXPECT_EQ(graphemePrefix("ab", 0), "");
  // Cut by bytes, never inside a character.
  EXPECT_EQ(graphemePrefixWithin("中文字", 7), "中文");
  EXPECT_EQ(graphemePrefixWithin("e\u0301x", 2), "");
  EXPECT_EQ(graphemePrefixWithin("e\u0301x", 3), "e\u0301");
  EXPECT_EQ(graphemePrefixWithin("ab", 2), "ab");
}

TEST(Text, Utf8Validity) {
  EXPECT_TRUE(isValidUTF8("héllo 中"));
  EXPECT_FALSE(isValidUTF8("bad\xc3"));
  EXPECT_TRUE(isNewline(U'\u2029'));
  EXPECT_FALSE(isNewline(U' '));
}

}  // namespace
}  // namespace quorvane
