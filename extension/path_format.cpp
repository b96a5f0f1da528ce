/*
 * Builds the clipboard text for a path copy. The list is checked first, so one bad location fails
 * the whole copy and no partial text comes out; then each location loses its trailing slashes, is
 * rendered in the chosen format and is joined to the others. Quoting for the shell and for
 * mentions works on raw bytes, so names that are not valid UTF-8 pass through unchanged.
 */
#include "extension/path_format.h"

#include <unicode/utf8.h>

#include "shared/text.h"

namespace quorvane {

std::string localizedDescription(ZandrellError error) {
  switch (error) {
    case ZandrellError::noSelection:
      return "没有可复制的路径，请重新右键选择文件夹。";
    case ZandrellError::notFileURL:
      return "请选择本机或已挂载磁盘上的文件夹。";
    case ZandrellError::clipboardUnavailable:
      return "剪贴板暂时不可用，请重试。";
  }
  return {};
}

// Comparing bytes is enough because the set is ASCII: each byte of a multi-byte UTF-8 character is
// outside it.
bool containsScalarNotIn(std::string_view text, std::string_view set) {
  for (char c : text) {
    if (set.find(c) == std::string_view::npos) return true;
  }
  return false;
}

std::string shellQuote(std::string_view path) {
  // Must precede the safe-character test, which an empty path would pass, leaving no word at all
  // on the command line.
  if (path.empty()) return "''";
  if (!containsScalarNotIn(path, shellSafeCharacters)) return std::string(path);
  std::string quoted = "'";
  // Room for the two outer quotes and two escaped apostrophes at three extra bytes each (2 + 6 =
  // 8); with more of them the string simply grows.
  quoted.reserve(path.size() + 8);
  for (char c : path) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped apostrophe and opens them again: it's becomes
      // 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

namespace {

bool holdsWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // Advances i past the whole sequence, which is why the loop header has no increment, and sets
    // c negative for malformed bytes.
    U8_NEXT(bytes, i, length, c);
    // A byte that is not UTF-8 is part of a name, never white space.
    if (c >= 0 && isWhitespaceOrNewline(static_cast<char32_t>(c))) return true;
  }
  return false;
}

// A folder's path without its trailing slash, as a file URL's path reads ("/" stays "/").
std::string_view urlPath(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string textFor(std::string_view location, ZandrellFormat format) {
  const std::string_view path = urlPath(location);
  switch (format) {
    case ZandrellFormat::fullPath:
      return std::string(path);
    case ZandrellFormat::fileName: {
      // With the trailing slash already gone, "/home/al/" gives "al". The root is returned whole,
      // because the part after its only slash would be empty.
      const auto slash = path.rfind('/');
      return std::string(slash == std::string_view::npos || path.size() == 1
                             ? path
                             : path.substr(slash + 1));
    }
    case ZandrellFormat::shellEscaped:
      return shellQuote(path);
    case ZandrellFormat::atMention:
      return atMentionPath(path);
  }
  return {};
}

}  // namespace

std::string atMentionPath(std::string_view path) {
  std::string mention = "@";
  if (holdsWhitespace(path)) {
    mention += '"';
    mention += path;
    mention += '"';
  } else {
    mention += path;
  }
  return mention;
}

std::expected<std::string, ZandrellError> format(const ItemLocations& urls, ZandrellFormat format) {
  if (urls.empty()) return std::unexpected(ZandrellError::noSelection);
  for (const auto& url : urls) {
    if (!url.isFileURL()) return std::unexpected(ZandrellError::notFileURL);
  }
  const char* separator = format == ZandrellFormat::shellEscaped ? " " : "\n";
  std::string text;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) text += separator;
    text += textFor(*urls[i].path, format);
  }
  return text;
}

}  // namespace quorvane
