/*
 * Trims, validates and measures UTF-8 text through ICU without converting it to UTF-16. Trimming
 * and validation step through code points with the two decode helpers, while the grapheme
 * functions share one boundary walk and differ only in the callback they pass. Functions that
 * return a string_view point into the caller's text, which must outlive the result.
 */
#include "shared/text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace quorvane {
namespace {

// Decodes the code point that starts at `i`; an invalid sequence yields U+FFFD-like
// negative value so it is never taken for white space.
UChar32 decodeAt(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t idx = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(idx);
  return c;
}

UChar32 decodeBefore(std::string_view s, std::size_t& end) {
  UChar32 c;
  int32_t idx = static_cast<int32_t>(end);
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, idx, c);
  end = static_cast<std::size_t>(idx);
  return c;
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

std::unique_ptr<icu::BreakIterator> graphemeIterator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  return it;
}

// Calls `onBoundary(byteOffset)` for each boundary after the start; stops when it returns false.
template <typename F>
void forEachGraphemeBoundary(std::string_view utf8, F&& onBoundary) {
  // Created once per thread, since an iterator holds a position and cannot be shared. A callback
  // must therefore not start another walk on the same thread. If creation fails, no boundary is
  // reported: graphemeCount gives 0 and graphemePrefix the whole text.
  thread_local std::unique_ptr<icu::BreakIterator> it = graphemeIterator();
  if (!it || utf8.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return;
  it->setText(text.get(), status);
  if (U_FAILURE(status)) return;
  // Boundaries are byte offsets because the text was opened as UTF-8; the last one equals the
  // text's size.
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    if (!onBoundary(static_cast<std::size_t>(b))) break;
  }
}

}  // namespace

bool isNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
  return isNewline(c) || u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    UChar32 c = decodeAt(text, next);
    if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Stops at `begin`, so text that is all white space, already consumed from the front, gives an
  // empty view.
  while (end > begin) {
    std::size_t prev = end;
    UChar32 c = decodeBefore(text, prev);
    if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text) { return std::string(trimWhitespaceAndNewlines(text)); }

bool isValidUTF8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (decodeAt(text, i) < 0) return false;
  }
  return true;
}

std::size_t graphemeCount(std::string_view utf8) {
  std::size_t count = 0;
  forEachGraphemeBoundary(utf8, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string_view graphemePrefix(std::string_view utf8, std::size_t count) {
  // Needed because `seen` is at least 1 when compared, so a count of 0 would never match and the
  // whole text would be returned.
  if (count == 0) return utf8.substr(0, 0);
  std::size_t seen = 0;
  std::size_t cut = utf8.size();
  forEachGraphemeBoundary(utf8, [&](std::size_t offset) {
    if (++seen == count) {
      cut = offset;
      return false;
    }
    return true;
  });
  return utf8.substr(0, cut);
}

// Keeps the last boundary that still fits. For "e" with a combining acute accent (3 bytes)
// followed by "a", a limit of 3 keeps the accented letter, while a limit of 2 gives an empty view
// instead of a bare "e".
std::string_view graphemePrefixWithin(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  std::size_t cut = 0;
  forEachGraphemeBoundary(utf8, [&](std::size_t offset) {
    if (offset > maxBytes) return false;
    cut = offset;
    return true;
  });
  return utf8.substr(0, cut);
}

}  // namespace quorvane
