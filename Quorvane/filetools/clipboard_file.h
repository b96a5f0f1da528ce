#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Quorvane/filetools/new_file.h"

class QMimeData;

namespace quorvane {

enum class ClipboardFileError { emptyOrUnsupported };

std::string localizedDescription(ClipboardFileError error);

// What the clipboard offered, read once per type. Absent means the type was not offered.
struct ClipboardSnapshot {
  std::optional<std::string> png;
  std::optional<std::string> tiff;
  std::optional<std::string> text;  // UTF-8
  // Without PNG data: the other image types Qt can decode (JPEG, BMP, WebP, ...), as (MIME
  // type, bytes) in the order the clipboard offers them. On X11 no one image type is offered
  // by every program.
  std::vector<std::pair<std::string, std::string>> images;

  static ClipboardSnapshot of(const QMimeData* data);
};

// (base name, extension) for clipboard text: JSON, Markdown or plain text, in the current language.
std::pair<std::string, std::string> classifyClipboardText(std::string_view text);

using ClipboardSaveError = std::variant<ClipboardFileError, NewFileError>;
std::string localizedDescription(const ClipboardSaveError& error);

// Saves the first usable content (PNG, TIFF converted to PNG, another decodable image type
// converted to PNG, text) as a new file in `directory` under the first free numbered name.
std::expected<std::filesystem::path, ClipboardSaveError> saveClipboardAsFile(
    const ClipboardSnapshot& clipboard, const std::filesystem::path& directory);

}  // namespace quorvane
