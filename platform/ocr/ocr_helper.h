#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr/recognized_text.h"
#include "platform/process/helper_process.h"

namespace quorvane::ocr {

// What the recognition helper (`quorvane-ocr`) is asked. Each answer has its request's kind.
enum class HelperRequest : std::uint32_t {
  readLines = 1,  // a grey picture -> its text lines, or the engine's error
  warm = 2,       // engines to start for work about to come; no answer
  openDocument = 16,
  pageText,
  pageSize,
  renderPage,
  closeDocument,  // no answer
};

// The helper program: beside the running program, else the one built with it, else where it
// is installed.
std::filesystem::path helperProgram();

// The process's helper. It holds the engines (and, while a document is open, the document)
// and ends 60 s after its last work, so a resident program never maps the recognition or PDF
// libraries itself.
HelperProcess& recognitionHelper();

// The text lines of `page` read by the helper's engines, boxes in page pixels.
std::expected<std::vector<RecognizedTextLine>, EngineError> readLinesInHelper(const GreyImage& page);
// Starts the helper if needed and asks it to start engines for work about to come.
void warmHelper(std::uint32_t englishEngines, std::uint32_t allLanguageEngines);

// The wire forms, for both sides.
std::string encodeImageHeader(const GreyImage& image);  // followed by the pixels
std::optional<GreyImage> decodeImage(std::string_view payload);
std::string encodeLines(const std::expected<std::vector<RecognizedTextLine>, EngineError>& lines);
std::expected<std::vector<RecognizedTextLine>, EngineError> decodeLines(std::string_view payload);

}  // namespace quorvane::ocr
