#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// The one newline set: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isNewline(char32_t c);
// White space or a newline (Unicode White_Space property).
bool isWhitespaceOrNewline(char32_t c);

// Removes white space and line breaks at both ends. Invalid UTF-8 bytes are kept as they are.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
std::string trimmed(std::string_view text);

bool isValidUTF8(std::string_view text);

// "Characters" are extended grapheme clusters.
std::size_t graphemeCount(std::string_view utf8);
// The first `count` grapheme clusters of `utf8` (the whole text when it is shorter).
std::string_view graphemePrefix(std::string_view utf8, std::size_t count);
// The longest run of whole grapheme clusters from the start of `utf8` that fits `maxBytes`.
std::string_view graphemePrefixWithin(std::string_view utf8, std::size_t maxBytes);

}  // namespace quorvane
