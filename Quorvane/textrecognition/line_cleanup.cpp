#include "Quorvane/textrecognition/line_cleanup.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvane {
namespace {

// A mark beside Latin words is dropped when the engine is this unsure of it.
constexpr float kUnsureMark = 75;
// A CJK word read at least this surely is text of that script.
constexpr float kSureCJK = 70;
// A rule between cells is at least this many line heights from the text on either side.
constexpr double kRuleSpacing = 0.3;
// Icons of one column: at least this many lines, as many different readings, the same place
// within this many pixels.
constexpr std::size_t kIconColumn = 3;
constexpr int kIconSlack = 2;
// A cut line is lower than this share of the usual line.
constexpr double kCutLineShare = 0.75;

std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = int32_t(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : char32_t(c));
  }
  return out;
}

std::string utf8(char32_t c) {
  std::array<uint8_t, 4> buffer{};
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer.data(), length, 4, UChar32(c), error);
  return error ? std::string() : std::string(reinterpret_cast<const char*>(buffer.data()), std::size_t(length));
}

bool isLatinLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool isHangul(char32_t c) { return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F); }

bool isCJK(char32_t c) { return ocr::isUnspacedScript(c) || isHangul(c); }

// A table's rule or a separator read as a letter.
bool isRuleMark(std::string_view word) {
  static constexpr std::string_view kRules[] = {"|", "｜", "丨", "ㅣ", "¦", "│", "l|", "||"};
  return std::find(std::begin(kRules), std::end(kRules), word) != std::end(kRules);
}

// The Latin form of a CJK look-alike between Latin text, if it has one.
std::optional<char32_t> latinLookAlike(char32_t c) {
  switch (c) {
    case U'一': return U'—';
    case U'丨': return U'|';
    case U'，': return U',';
    case U'。': return U'.';
    case U'：': return U':';
    case U'；': return U';';
    case U'（': return U'(';
    case U'）': return U')';
    case U'！': return U'!';
    case U'？': return U'?';
    default: return std::nullopt;
  }
}

}  // namespace

bool hasSureCJKWord(const ocr::RecognizedTextLine& line) {
  if (line.words.empty()) return !readsAsLatin(line.text) && line.confidence >= kSureCJK;
  return std::any_of(line.words.begin(), line.words.end(), [&](const ocr::RecognizedWord& w) {
    const auto cs = scalars(std::string_view(line.text).substr(w.begin, w.end - w.begin));
    return w.confidence >= kSureCJK && std::any_of(cs.begin(), cs.end(), isCJK);
  });
}

bool hasTraditionalHan(std::string_view text) {
  const auto cs = scalars(text);
  if (std::none_of(cs.begin(), cs.end(), [](char32_t c) { return ocr::isUnspacedScript(c); })) return false;
  // ICU's own table of the two scripts' forms; one transliterator, used by one thread at a time.
  static std::mutex lock;
  static const std::unique_ptr<icu::Transliterator> toSimplified = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(t) : nullptr;
  }();
  if (!toSimplified) return false;
  const icu::UnicodeString original = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  icu::UnicodeString simplified = original;
  {
    std::lock_guard guard(lock);
    toSimplified->transliterate(simplified);
  }
  return simplified != original;
}

bool readsAsLatin(std::string_view text) {
  std::size_t latin = 0, cjk = 0;
  for (char32_t c : scalars(text)) {
    if (isLatinLetter(c)) ++latin;
    if (isCJK(c)) ++cjk;
  }
  return latin > cjk;
}

// The line with only the words `keep` marks, CJK look-alikes between Latin text made Latin.
static ocr::RecognizedTextLine rebuilt(const ocr::RecognizedTextLine& line, const std::vector<bool>& keep) {
  const std::string& text = line.text;
  const bool latin = readsAsLatin(text);
  const std::size_t n = line.words.size();
  auto wordText = [&](const ocr::RecognizedWord& w) { return std::string_view(text).substr(w.begin, w.end - w.begin); };
  ocr::RecognizedTextLine out;
  out.confidence = line.confidence;
  out.box = line.box;
  std::size_t previousEnd = std::string::npos;  // end of the last kept word, in `text`
  std::size_t gapStart = 0;                     // where the text since the last kept word starts
  std::vector<std::size_t> newBegin(n, std::string::npos);
  for (std::size_t i = 0; i < n; ++i) {
    const ocr::RecognizedWord& w = line.words[i];
    if (!keep[i]) continue;
    if (previousEnd != std::string::npos) {
      // The words' own separation; a space where a dropped word stood between two.
      const std::string_view gap = std::string_view(text).substr(gapStart, w.begin - gapStart);
      out.text += gap.find(' ') != std::string_view::npos ? " " : std::string(gap);
    }
    newBegin[i] = out.text.size();
    const auto before = previousEnd == std::string::npos ? std::vector<char32_t>{} : scalars(text.substr(0, w.begin));
    const auto after = scalars(text.substr(w.end));
    const auto cs = scalars(wordText(w));
    for (std::size_t k = 0; k < cs.size(); ++k) {
      char32_t c = cs[k];
      if (latin) {
        const char32_t prev = k > 0 ? cs[k - 1] : before.empty() ? U' ' : before.back();
        const char32_t next = k + 1 < cs.size() ? cs[k + 1] : after.empty() ? U' ' : after.front();
        if (auto look = latinLookAlike(c); look && !isCJK(prev) && !isCJK(next)) c = *look;
        // A bar starting a word of small letters is the capital I it looks like.
        if ((c == U'|' || c == U'丨') && k == 0 && next >= U'a' && next <= U'z') c = U'I';
      }
      out.text += utf8(c);
    }
    out.words.push_back({newBegin[i], out.text.size(), w.confidence, w.box});
    previousEnd = w.end;
    gapStart = w.end;
  }
  // Symbols keep pointing at their characters: the mapped word's length up to each symbol.
  for (const ocr::RecognizedSymbol& symbol : line.symbols) {
    for (std::size_t i = 0; i < n; ++i) {
      const ocr::RecognizedWord& w = line.words[i];
      if (symbol.offset < w.begin || symbol.offset >= w.end) continue;
      if (!keep[i]) break;
      // Mapping changes a character's length, never the number of characters.
      const std::size_t inWord = scalars(text.substr(w.begin, symbol.offset - w.begin)).size();
      std::size_t offset = newBegin[i];
      const auto mapped = scalars(std::string_view(out.text).substr(newBegin[i]));
      for (std::size_t k = 0; k < inWord && k < mapped.size(); ++k) offset += utf8(mapped[k]).size();
      out.symbols.push_back({offset, symbol.box});
      break;
    }
  }
  return out;
}


ocr::RecognizedTextLine cleanedLine(const ocr::RecognizedTextLine& line) {
  if (line.words.empty()) return line;
  const std::string& text = line.text;
  const bool latin = readsAsLatin(text);
  auto wordText = [&](const ocr::RecognizedWord& w) { return std::string_view(text).substr(w.begin, w.end - w.begin); };
  auto latinLetters = [](std::string_view s) {
    const auto cs = scalars(s);
    return std::size_t(std::count_if(cs.begin(), cs.end(), isLatinLetter));
  };
  const std::size_t n = line.words.size();
  std::vector<bool> keep(n, true);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view w = wordText(line.words[i]);
    // A table's rule stands apart from the cells on both sides; a bar touching a word is a
    // letter read as one (the "I" of "Item").
    if (n > 1 && isRuleMark(w)) {
      const int height = std::max(line.box.height(), 1);
      const ocr::PixelBox& box = line.words[i].box;
      const bool apartBefore = i == 0 || box.left - line.words[i - 1].box.right >= kRuleSpacing * height;
      const bool apartAfter = i + 1 == n || line.words[i + 1].box.left - box.right >= kRuleSpacing * height;
      if (apartBefore && apartAfter) keep[i] = false;
    }
    // An unsure mark beside Latin words, first or last on the line: an icon.
    const auto cs = scalars(w);
    const bool first = i == 0, last = i + 1 == n;
    if (n > 1 && (first || last) && !cs.empty()) {
      const bool noWord = std::none_of(cs.begin(), cs.end(), [](char32_t c) { return isLatinLetter(c) || isDigit(c); });
      const bool unsure = line.words[i].confidence < kUnsureMark;
      const bool labelled = std::any_of(line.words.begin(), line.words.end(), [&](const ocr::RecognizedWord& o) {
        return &o != &line.words[i] && latinLetters(wordText(o)) >= 2;
      });
      if (latin && noWord && unsure && cs.size() <= 2 && labelled) keep[i] = false;
    }
  }

  return rebuilt(line, keep);
}

void dropIconColumns(std::vector<ocr::RecognizedTextLine>& lines) {
  // A first word that is no word (short, no digit) at the same place on several Latin lines,
  // reading differently on each: the icons of a sidebar or a list, not text. A prompt's "$"
  // reads the same on every line; list numbers have digits.
  auto firstWord = [](const ocr::RecognizedTextLine& l) -> std::optional<std::string> {
    if (l.words.size() < 2 || !readsAsLatin(l.text)) return std::nullopt;
    const ocr::RecognizedWord& w = l.words.front();
    const std::string_view t = std::string_view(l.text).substr(w.begin, w.end - w.begin);
    const auto cs = scalars(t);
    if (cs.empty() || cs.size() > 3 || std::any_of(cs.begin(), cs.end(), isDigit)) return std::nullopt;
    return std::string(t);
  };
  auto sameSpot = [](const ocr::PixelBox& a, const ocr::PixelBox& b) {
    return std::abs(a.left - b.left) <= kIconSlack && std::abs(a.right - b.right) <= kIconSlack;
  };
  std::vector<bool> icon(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto mine = firstWord(lines[i]);
    if (!mine || icon[i]) continue;
    std::vector<std::size_t> column{i};
    std::vector<std::string> texts{*mine};
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const auto other = firstWord(lines[j]);
      if (!other || !sameSpot(lines[i].words.front().box, lines[j].words.front().box)) continue;
      column.push_back(j);
      if (std::find(texts.begin(), texts.end(), *other) == texts.end()) texts.push_back(*other);
    }
    if (column.size() < kIconColumn || texts.size() < kIconColumn) continue;
    for (std::size_t c : column) icon[c] = true;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!icon[i]) continue;
    std::vector<bool> keep(lines[i].words.size(), true);
    keep.front() = false;
    lines[i] = rebuilt(lines[i], keep);
  }
}

int medianHeight(const std::vector<ocr::PixelBox>& boxes) {
  if (boxes.empty()) return 0;
  std::vector<int> heights;
  for (const auto& b : boxes) heights.push_back(b.height());
  std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

bool isCutByEdge(const ocr::PixelBox& box, int imageHeight, int usualLineHeight) {
  const bool touches = box.top <= 1 || box.bottom >= imageHeight - 1;
  return touches && usualLineHeight > 0 && box.height() < usualLineHeight * kCutLineShare;
}

std::vector<ocr::PixelBox> splitAtBlankRows(const ocr::GreyImage& page, const ocr::PixelBox& box) {
  std::vector<bool> inked(std::size_t(std::max(0, box.height())), false);
  for (int y = box.top; y < box.bottom; ++y) {
    int hi = 0, lo = 255;
    for (int x = box.left; x < box.right; ++x) {
      const int v = page.at(x, y);
      hi = std::max(hi, v);
      lo = std::min(lo, v);
      if (hi - lo >= kBlankContrast) break;
    }
    inked[std::size_t(y - box.top)] = hi - lo >= kBlankContrast;
  }
  std::vector<ocr::PixelBox> parts;
  int start = -1;
  for (int y = 0; y <= box.height(); ++y) {
    const bool ink = y < box.height() && inked[std::size_t(y)];
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      parts.push_back({box.left, box.top + start, box.right, box.top + y});
      start = -1;
    }
  }
  // Marks a pixel or two high (an underline, a dot) belong to the line beside them.
  std::vector<ocr::PixelBox> merged;
  for (const auto& part : parts) {
    if (!merged.empty() && (part.height() <= 2 || merged.back().height() <= 2)) {
      merged.back().bottom = part.bottom;
    } else {
      merged.push_back(part);
    }
  }
  if (merged.size() <= 1) return {box};
  return merged;
}

}  // namespace quorvane
