#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One source sentence and its translation state: pending (no translation, not failed),
// translated, or failed. A retry turns a failed line back into a pending one.
struct BilingualLine {
  // Fresh for every line made; identifies it across list changes and late results.
  std::uint64_t id = 0;
  std::string original;
  std::optional<std::string> translated;
  bool failed = false;

  // A pending line for `sentence` (already trimmed) with a new id.
  static BilingualLine make(std::string sentence);
  bool operator==(const BilingualLine&) const = default;
};

// "en" when the text is mostly CJK ideographs, otherwise "zh-CN" (also for an empty text).
std::string guessTargetLanguage(std::string_view text);

// The text cut at every newline, each piece trimmed, empty pieces dropped.
std::vector<std::string> splitLines(std::string_view text);

// Joins lines into sentences: a line is added to the one before (with one space) until that
// ends with a sentence mark or holds 121 characters or more. Empty lines are skipped.
std::vector<std::string> mergeIntoSentences(const std::vector<std::string>& lines);

}  // namespace quorvane
