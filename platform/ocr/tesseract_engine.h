#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ocr/recognized_text.h"

namespace quorvane::ocr {

// Where the language packs are: TESSDATA_PREFIX (or its tessdata folder) when set, else the
// folder of Debian's packages.
std::filesystem::path tessdataFolder();

// One initialised Tesseract engine. Not thread-safe: one thread uses it at a time.
class TesseractEngine {
 public:
  static std::expected<std::unique_ptr<TesseractEngine>, EngineError> start(
      const std::string& languages = kDefaultLanguages,
      const std::optional<std::filesystem::path>& tessdata = std::nullopt);
  ~TesseractEngine();
  TesseractEngine(const TesseractEngine&) = delete;
  TesseractEngine& operator=(const TesseractEngine&) = delete;

  // The engines share their dictionaries through a cache of the library's that keeps them
  // after the last engine using them ended; this lets go of those no engine uses now.
  static void releaseUnusedDictionaries();

  // The text lines of the image read as one block, top to bottom, without recognising them.
  std::expected<std::vector<PixelBox>, EngineError> findLines(const GreyImage& image);
  // Recognises the image as a whole page (layout and lines) or as one line of text.
  enum class Layout { page, singleLine };
  std::expected<std::vector<RecognizedTextLine>, EngineError> recognize(const GreyImage& image, Layout layout);

 private:
  struct Api;
  explicit TesseractEngine(std::unique_ptr<Api> api);
  std::unique_ptr<Api> api_;
};

}  // namespace quorvane::ocr
