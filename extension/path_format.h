#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "extension/item_location.h"
#include "shared/raw_enum.h"

namespace quorvane {

// The four path copies the extension performs itself.
enum class ZandrellFormat { fullPath, fileName, shellEscaped, atMention };

template <>
struct RawEnumTraits<ZandrellFormat> {
  static constexpr std::array<std::pair<ZandrellFormat, std::string_view>, 4> cases{{
      {ZandrellFormat::fullPath, "fullPath"},
      {ZandrellFormat::fileName, "fileName"},
      {ZandrellFormat::shellEscaped, "shellEscaped"},
      {ZandrellFormat::atMention, "atMention"},
  }};
};

// Why a copy failed. The texts exist in Chinese only.
enum class ZandrellError { noSelection, notFileURL, clipboardUnavailable };
std::string localizedDescription(ZandrellError error);

// May stand unquoted in a shell word.
inline constexpr std::string_view shellSafeCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:-+@=";

// The text a copy puts on the clipboard: one text per location, in order, joined with "\n"
// (a space for shellEscaped), no separator after the last. Fails for an empty list or when
// any location is not a file URL.
std::expected<std::string, ZandrellError> format(const ItemLocations& urls, ZandrellFormat format);

// '' for an empty path; the path itself when every character is shell-safe; otherwise the
// path in single quotes with each ' written as '\''.
std::string shellQuote(std::string_view path);
// "@" + path, with the path in double quotes when it holds any Unicode white space.
std::string atMentionPath(std::string_view path);
// Whether some Unicode scalar of `text` is outside `set` (an ASCII set; a byte that is not
// ASCII is never in it).
bool containsScalarNotIn(std::string_view text, std::string_view set);

}  // namespace quorvane
