/*
 * Checks how UTF-8 text is decoded when it arrives in arbitrary pieces. The caller owns a
 * `pending` string and hands it to successive calls: the bytes of an unfinished character wait
 * there until a later chunk completes them, or until a flush turns them into a replacement
 * character. Whole strings go through a separate one-step call that replaces malformed bytes.
 */
#include <gtest/gtest.h>

#include "Quorvane/ai/utf8_decoding.h"

namespace quorvane {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(UTF8Decoding, ACharacterSplitAcrossChunksComesOutWhole) {
  const std::string zhong = "\xE4\xB8\xAD";  // 中
  std::string pending;
  EXPECT_EQ(decodeUTF8Chunk("a" + zhong.substr(0, 1), pending), "a");
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_EQ(decodeUTF8Chunk(zhong.substr(1), pending), zhong);
  EXPECT_TRUE(pending.empty());
}

TEST(UTF8Decoding, FourByteCharacterHeldBackOverThreeChunks) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string pending;
  std::string text;
  for (char byte : emoji) text += decodeUTF8Chunk(std::string(1, byte), pending);
  EXPECT_EQ(text, emoji);
  EXPECT_TRUE(pending.empty());
}

TEST(UTF8Decoding, IncompleteEndBecomesReplacementOnFlush) {
  std::string pending;
  EXPECT_EQ(decodeUTF8Chunk("ok\xE4\xB8", pending), "ok");
  // E4 announces three bytes and two came: the pair gives one replacement, not two.
  EXPECT_EQ(flushUTF8Pending(pending), kReplacement);
  EXPECT_TRUE(pending.empty());
}

TEST(UTF8Decoding, FourContinuationBytesAreDecodedAtOnce) {
  std::string pending;
  // A continuation byte cannot start a character, so nothing is worth holding back: four bytes
  // give four replacements.
  EXPECT_EQ(decodeUTF8Chunk("x\x80\x80\x80\x80", pending),
            "x" + kReplacement + kReplacement + kReplacement + kReplacement);
  EXPECT_TRUE(pending.empty());
}

TEST(UTF8Decoding, InvalidSequencesAreReplaced) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xFF", kReplacement},
      {"a\xC3(", "a" + kReplacement + "("},        // truncated two-byte sequence
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
      {"\xE4\xB8", kReplacement},                   // one maximal part
      {"\xC0\xAF", kReplacement + kReplacement},    // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUTF8Replacing(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorvane
