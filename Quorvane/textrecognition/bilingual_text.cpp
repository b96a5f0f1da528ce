/*
 * Prepares text for sentence-by-sentence translation: splitLines() cuts it into trimmed lines,
 * mergeIntoSentences() joins those into sentences, and BilingualLine::make() wraps one sentence
 * with an id. guessTargetLanguage() picks the language to translate into by counting letters.
 */
#include "Quorvane/textrecognition/bilingual_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <atomic>

#include "shared/text.h"

namespace quorvane {
namespace {

// Calls `f(scalar, begin, end)` for every scalar of `text`; an invalid sequence gives -1.
template <typename F>
void forEachScalar(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // U8_NEXT moves i past at least one byte, even for an invalid sequence, so the loop always ends.
  while (i < length) {
    const int32_t begin = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    f(c, std::size_t(begin), std::size_t(i));
  }
}

bool endsWithSentenceMark(std::string_view text) {
  static constexpr std::array<std::string_view, 8> marks{".", "。", "!", "！", "?", "？", ":", "："};
  for (std::string_view mark : marks) {
    if (text.ends_with(mark)) return true;
  }
  return false;
}

}  // namespace

BilingualLine BilingualLine::make(std::string sentence) {
  // Counting starts at 1, so 0 stays the mark of a line not made here. The atomic keeps ids
  // distinct across threads.
  static std::atomic<std::uint64_t> next{1};
  BilingualLine line;
  line.id = next.fetch_add(1, std::memory_order_relaxed);
  line.original = std::move(sentence);
  return line;
}

std::string guessTargetLanguage(std::string_view text) {
  std::size_t ideographs = 0;
  std::size_t otherLetters = 0;
  forEachScalar(text, [&](UChar32 c, std::size_t, std::size_t) {
    if (c < 0) return;
    if (c >= 0x4E00 && c <= 0x9FFF) {
      ++ideographs;
      return;
    }
    // Digits, spaces and punctuation count for neither side.
    const auto mask = U_GET_GC_MASK(c);
    if (mask & (U_GC_L_MASK | U_GC_M_MASK)) ++otherLetters;
  });
  // An ideograph weighs as much as two other letters. Three ideographs and "hello" give 6 against
  // 5, so "en"; with two it is 4 against 5, so "zh-CN".
  return ideographs > 0 && 2 * ideographs >= otherLetters ? "en" : "zh-CN";
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pieceStart = 0;
  auto take = [&](std::size_t end) {
    std::string_view piece = trimWhitespaceAndNewlines(text.substr(pieceStart, end - pieceStart));
    if (!piece.empty()) lines.emplace_back(piece);
  };
  forEachScalar(text, [&](UChar32 c, std::size_t begin, std::size_t end) {
    if (c < 0 || !isNewline(char32_t(c))) return;
    take(begin);
    pieceStart = end;
  });
  // The last line has no newline after it and would be lost without this call.
  take(text.size());
  return lines;
}

// {"Hello", "world.", "Next"} gives "Hello world." and "Next". The length is checked before
// joining, so a buffer of 120 characters still takes the whole next line.
std::vector<std::string> mergeIntoSentences(const std::vector<std::string>& lines) {
  constexpr std::size_t longSentence = 121;
  std::vector<std::string> sentences;
  std::string buffer;
  for (const std::string& raw : lines) {
    const std::string_view line = trimWhitespaceAndNewlines(raw);
    if (line.empty()) continue;
    if (buffer.empty()) {
      buffer = line;
    } else if (endsWithSentenceMark(buffer) || graphemeCount(buffer) >= longSentence) {
      sentences.push_back(std::move(buffer));
      buffer = line;
    } else {
      buffer += ' ';
      buffer += line;
    }
  }
  if (!buffer.empty()) sentences.push_back(std::move(buffer));
  return sentences;
}

}  // namespace quorvane
