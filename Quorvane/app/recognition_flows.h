#pragma once

#include <atomic>
#include <cstddef>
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
// How far a recognition of several files has come, and the wish to stop it; shared with the
// GUI thread.
struct RecognitionProgress {
  std::atomic<std::size_t> done{0};
  std::atomic<bool> cancelled{false};
};
// Several files are read a few at once, each on the engine pools. Blocks; never on the GUI
// thread. Stops taking new files once `progress` is cancelled.
ImageFilesRecognition recognizeImageFiles(const std::vector<std::filesystem::path>& urls,
                                          RecognitionProgress* progress = nullptr);
// Files read at once: each keeps its decoded picture while it is read.
inline constexpr std::size_t kFilesReadAtOnce = 4;

}  // namespace quorvane
