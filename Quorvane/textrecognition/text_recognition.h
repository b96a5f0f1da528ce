#pragma once

#include <QImage>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorvane/textrecognition/ocr_table.h"
#include "Quorvane/textrecognition/ocr_types.h"

namespace quorvane {

// The result of one recognition.
struct OCRResult {
  // The blocks' texts in order, joined with "\n"; empty when nothing was recognised.
  std::string fullText;
  // One per recognised line, in reading order.
  std::vector<OCRTextBlock> blocks;
  // Only in table mode, and only when a table was found.
  std::optional<OCRTable> table;
};

enum class OCRErrorKind {
  // No pixels at all (zero width or height, or a null image).
  emptyImage,
  // More pixels than maximumRecognitionPixels.
  imageTooLarge,
  // The file is missing, not an image, or its first frame cannot be decoded.
  unreadableFile,
  // A language pack of chi_sim+chi_tra+eng+jpn+kor is not installed.
  languagePackMissing,
  // The engine did not start or failed while recognising.
  engineFailed,
};

struct OCRError {
  OCRErrorKind kind = OCRErrorKind::engineFailed;
  // What failed, for the engine's errors (a language name, the engine's message).
  std::string detail;
  std::string localizedDescription() const;
  bool operator==(const OCRError&) const = default;
};

using OCRRecognition = std::expected<OCRResult, OCRError>;

// Images above this are refused rather than exhausting memory (a 8K screen is 33 Mpx).
inline constexpr std::int64_t maximumRecognitionPixels = 64LL * 1024 * 1024;

// What a decoder may allocate for one pixel of an image within that limit.
inline constexpr std::int64_t kDecodedBytesPerPixel = 8;

// The first frame or page of an image file, decoded; `error` says why not (too large,
// unreadable). Opens the file by its name's bytes.
std::optional<QImage> readImageFile(const std::filesystem::path& url, OCRError& error);

// Recognises the text of `image` offline (Chinese simplified and traditional, English,
// Japanese, Korean). Blocks the calling thread; never call it on the GUI thread. Several
// calls may run at once on different threads.
OCRRecognition recognizeText(const QImage& image, bool detectTable);
// The first frame or page of an image file.
OCRRecognition recognizeTextInFile(const std::filesystem::path& url, bool detectTable);

// Starts a few engines in the background for a recognition that may come soon (a capture's
// overlay is up, a request arrived); returns at once. Idle engines end after a minute.
void warmTextRecognition();
// Ends the recognition helper and what it holds, before the process exits.
void stopTextRecognition();

// Steps of recognizeText, exposed for tests.

// Sorts blocks into reading order: higher rows first, left to right within a row. Two blocks
// are one row when their centres are at most 0.025 apart and their vertical extents overlap
// by a third of the lower one's height. A stable merge sort, so ties keep their order.
void sortIntoReadingOrder(std::vector<OCRTextBlock>& blocks);

// The inked horizontal extent of a line's pixels and the blank column runs inside it.
struct ColumnProfile {
  double inkMin = 0;
  double inkMax = 0;
  struct Gap {
    double lower = 0;
    double upper = 0;
  };
  std::vector<Gap> gaps;
};
// `line` is in normalised coordinates of `image`; none when it covers no pixel or no column
// has ink.
std::optional<ColumnProfile> blankColumnProfile(const QImage& image, const NormalizedRect& line);

// A line as recognised, for cutting into cells: its untrimmed text and a way to ask for the
// box of the character (grapheme cluster) that starts at a byte offset of that text.
struct RecognizedLine {
  std::string text;
  std::function<std::optional<NormalizedRect>(std::size_t byteOffset)> characterBox;
};
std::vector<OCRTextBlock> segmentLineCells(const RecognizedLine& candidate, const OCRTextBlock& line,
                                           const QImage& image);

// Whether any scalar of `character` (one grapheme cluster) has the Ideographic property.
bool isIdeographic(std::string_view character);

}  // namespace quorvane
