#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::ocr {

// Pixels of an 8-bit greyscale image, rows from the top.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height bytes

  std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// A pixel rectangle, y growing downwards; right and bottom are exclusive.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelBox&) const = default;
};

struct RecognizedSymbol {
  // Where the symbol's text starts in its line's text.
  std::size_t offset = 0;
  PixelBox box;
};

// One word of a line: the bytes [begin, end) of the line's text.
struct RecognizedWord {
  std::size_t begin = 0;
  std::size_t end = 0;
  float confidence = 0;  // 0...100
  PixelBox box;
};

// One text line as the engine read it, without the spaces it puts between two CJK characters
// (the scripts separate no words); each symbol knows where its text starts in `text`.
struct RecognizedTextLine {
  std::string text;
  float confidence = 0;  // 0...100
  PixelBox box;
  std::vector<RecognizedSymbol> symbols;
  std::vector<RecognizedWord> words;
};

enum class EngineErrorKind { languagePackMissing, startFailed, recognitionFailed };

struct EngineError {
  EngineErrorKind kind = EngineErrorKind::startFailed;
  std::string detail;
};

// The languages, in order of preference.
inline constexpr const char* kDefaultLanguages = "chi_sim+chi_tra+eng+jpn+kor";

// Whether `c` is a character of a script written without spaces between words (Han, kana,
// CJK punctuation and full-width forms). Hangul is not one: Korean separates words.
bool isUnspacedScript(char32_t c);

}  // namespace quorvane::ocr
