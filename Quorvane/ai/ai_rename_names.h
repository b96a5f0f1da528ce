#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// A short, redacted look at a file for the rename prompt: the first page's text of a PDF
// (220 characters) or the head of a small text file (160 characters); empty when there is
// nothing safe to show. Reads only regular files and at most their first 64 KiB. Blocks.
std::string renamePreview(const std::filesystem::path& file);

// The names of the first JSON array of strings in a reply (from its first "[" to its last
// "]"); empty when there is none.
std::vector<std::string> parseNameArray(std::string_view reply);

// The longest name most Linux file systems take, in bytes.
inline constexpr std::size_t kDefaultNameLimit = 255;

// A proposed name made safe as one path component that keeps the extension of `currentName`:
// path, control, format, line-separator and bidirectional characters become "-"; an empty name,
// "." or ".." gives `currentName`; a visible file's name never starts with "."; a stem too long
// for `maxNameBytes` is shortened.
std::string sanitizeProposedName(std::string_view proposed, std::string_view currentName,
                                 std::size_t maxNameBytes = kDefaultNameLimit);

// The longest file name `folder`'s file system takes, in bytes.
std::size_t fileNameLimit(const std::filesystem::path& folder);

// The extension after the last dot ("" for ".bashrc", "name." or no dot) and the name without it.
std::string pathExtension(std::string_view name);
std::string deletingPathExtension(std::string_view name);

// Whether two names are the same text (canonically equivalent strings count as equal).
bool sameFileName(std::string_view a, std::string_view b);

// The most files one request names; more would not fit an engine's prompt.
inline constexpr std::size_t kMaximumRenameFiles = 200;

// The user message asking for names; `previews` runs parallel to `names`.
std::string renamePrompt(const std::vector<std::string>& names,
                         const std::vector<std::string>& previews, bool chinese);
inline constexpr const char* kRenameSystemPrompt =
    "You are a helpful file organization assistant. Return valid JSON only.";

}  // namespace quorvane
