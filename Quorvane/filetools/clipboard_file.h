#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

  static ClipboardSnapshot of(const QMimeData* data);
};

// (base name, extension) for clipboard text: JSON, Markdown or plain text, in the current language.
std::pair<std::string, std::string> classifyClipboardText(std::string_view text);

using ClipboardSaveError = std::variant<ClipboardFileError, NewFileError>;
std::string localizedDescription(const ClipboardSaveError& error);

// Saves the first usable content (PNG, TIFF converted to PNG, text) as a new file in `directory`
// under the first free numbered name.
std::expected<std::filesystem::path, ClipboardSaveError> saveClipboardAsFile(
    const ClipboardSnapshot& clipboard, const std::filesystem::path& directory);

}  // namespace quorvane
