#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Quorvane/textrecognition/text_recognition.h"

namespace quorvane {

std::string captureOCRTitle();
std::string pinnedImageOCRTitle();
// "OCR — photo.png" for one file, "Offline OCR (3 images)" for several (every file counted).
std::string imageFilesOCRTitle(const std::vector<std::filesystem::path>& urls);

// The text of image files from the file manager: one file with table mode, several as sections
// "=== name ===" of the files that gave text. `error` is set only when no text came.
struct ImageFilesRecognition {
  std::string text;
  std::optional<OCRTable> table;
  std::optional<OCRError> error;
};
// Blocks; never on the GUI thread.
ImageFilesRecognition recognizeImageFiles(const std::vector<std::filesystem::path>& urls);

}  // namespace quorvane
