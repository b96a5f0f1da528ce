#include "Quorvane/textrecognition/line_reading.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "Quorvane/textrecognition/line_cleanup.h"
#include "platform/ocr/engine_pool.h"

namespace quorvane {
namespace {

// An English reading this sure is kept; below it the line is read in all five languages too.
constexpr float kLatinAccepted = 80;
// Lines read with less confidence are marks, noise or pictures, not text.
constexpr float kJunkConfidence = 45;
// A line the image's edge cut through is kept only when it reads at least this well.
constexpr float kCutLineConfidence = 75;

// The simplified and the traditional model each read the other script's characters surely as
// their own, so the engine's choice between them flips on small differences in the pixels: a
// line read with traditional characters is read once more at a slightly smaller size, and that
// reading stands when it is all simplified and at least as sure (simplified comes first in the
// languages' order). Measured on screen text of both scripts: simplified lines gain, traditional
// ones keep their reading.
constexpr double kSecondReadingScale = 0.9;

// Tesseract reads text lines of a few dozen pixels best; smaller lines are enlarged to this.
constexpr int kSmallLineHeight = 32;
constexpr double kEnlargedLineHeight = 40;
constexpr double kMaximumEnlargement = 4;

// The most common grey value on the border of `box`: the line's background.
std::uint8_t backgroundOf(const ocr::GreyImage& page, const ocr::PixelBox& box) {
  std::array<int, 256> counts{};
  for (int x = box.left; x < box.right; ++x) {
    ++counts[page.at(x, box.top)];
    ++counts[page.at(x, box.bottom - 1)];
  }
  for (int y = box.top; y < box.bottom; ++y) {
    ++counts[page.at(box.left, y)];
    ++counts[page.at(box.right - 1, y)];
  }
  return std::uint8_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// One line, cut out onto a margin of its own background (Tesseract reads text that touches the
// edge badly, and neighbouring lines stay out) and enlarged when small.
struct LineImage {
  ocr::GreyImage pixels;
  double scale = 1;
  int margin = 0;
};

LineImage cutLine(const ocr::GreyImage& page, const ocr::PixelBox& box, double scale) {
  LineImage line;
  line.scale = scale *
               (box.height() < kSmallLineHeight ? std::min(kMaximumEnlargement, kEnlargedLineHeight / box.height()) : 1);
  const std::uint8_t background = backgroundOf(page, box);
  const int w = box.width(), h = box.height();
  QImage cut(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y) {
    std::copy_n(page.pixels.data() + std::size_t(box.top + y) * std::size_t(page.width) + std::size_t(box.left), w,
                cut.scanLine(y));
  }
  if (line.scale != 1) {
    cut = cut.scaled(int(std::lround(w * line.scale)), int(std::lround(h * line.scale)), Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation);
  }
  line.margin = std::max(8, int(cut.height() * 0.6));
  ocr::GreyImage& out = line.pixels;
  out.width = cut.width() + 2 * line.margin;
  out.height = cut.height() + 2 * line.margin;
  out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), background);
  for (int y = 0; y < cut.height(); ++y) {
    std::copy_n(cut.constScanLine(y), cut.width(),
                out.pixels.data() + std::size_t(y + line.margin) * std::size_t(out.width) + std::size_t(line.margin));
  }
  return line;
}

// A box of the cut-out line, back in page pixels.
ocr::PixelBox toPage(const ocr::PixelBox& box, const LineImage& line, const ocr::PixelBox& origin) {
  auto x = [&](int v) { return origin.left + int(std::lround((v - line.margin) / line.scale)); };
  auto y = [&](int v) { return origin.top + int(std::lround((v - line.margin) / line.scale)); };
  ocr::PixelBox out{x(box.left), y(box.top), x(box.right), y(box.bottom)};
  out.left = std::clamp(out.left, origin.left, origin.right);
  out.right = std::clamp(out.right, out.left, origin.right);
  out.top = std::clamp(out.top, origin.top, origin.bottom);
  out.bottom = std::clamp(out.bottom, out.top, origin.bottom);
  return out;
}

// The layout now and then reports a piece of a glyph as a line of its own, inside a real line.
std::vector<ocr::PixelBox> withoutFragments(std::vector<ocr::PixelBox> boxes) {
  auto area = [](const ocr::PixelBox& b) { return std::int64_t(b.width()) * b.height(); };
  auto overlap = [](const ocr::PixelBox& a, const ocr::PixelBox& b) {
    const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? std::int64_t(w) * h : 0;
  };
  std::vector<ocr::PixelBox> kept;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const bool fragment = std::any_of(boxes.begin(), boxes.end(), [&](const ocr::PixelBox& other) {
      return &other != &boxes[i] && area(other) > area(boxes[i]) && overlap(other, boxes[i]) * 10 >= area(boxes[i]) * 6;
    });
    if (!fragment) kept.push_back(boxes[i]);
  }
  return kept;
}

// A line of the layout that runs across columns is cut where a blank run is far wider than any
// space between words, so each column's text is a line of its own.
std::vector<ocr::PixelBox> splitAtColumnGaps(const ocr::GreyImage& page, const ocr::PixelBox& box) {
  const int h = box.height();
  const int widestSpace = 2 * h;
  std::vector<ocr::PixelBox> parts;
  int inkStart = -1, inkEnd = -1;
  for (int x = box.left; x < box.right; ++x) {
    int hi = 0, lo = 255;
    bool inked = false;
    for (int y = box.top; y < box.bottom && !inked; ++y) {
      const int v = page.at(x, y);
      hi = std::max(hi, v);
      lo = std::min(lo, v);
      inked = hi - lo >= kBlankContrast;
    }
    if (!inked) continue;
    if (inkStart >= 0 && x - inkEnd >= widestSpace) {
      parts.push_back({inkStart, box.top, inkEnd, box.bottom});
      inkStart = -1;
    }
    if (inkStart < 0) inkStart = x;
    inkEnd = x + 1;
  }
  if (inkStart >= 0) parts.push_back({inkStart, box.top, inkEnd, box.bottom});
  if (parts.size() <= 1) return {box};
  return parts;
}

bool hasInk(const ocr::GreyImage& page) {
  const auto [lo, hi] = std::minmax_element(page.pixels.begin(), page.pixels.end());
  return lo != page.pixels.end() && *hi - *lo >= kBlankContrast;
}

// The engines' readings of one line: English first, all five languages when English is unsure.
struct LineReading {
  std::expected<std::vector<ocr::RecognizedTextLine>, ocr::EngineError> latin = std::vector<ocr::RecognizedTextLine>{};
  std::expected<std::vector<ocr::RecognizedTextLine>, ocr::EngineError> all = std::vector<ocr::RecognizedTextLine>{};
  bool readWithAll = false;
};

float meanConfidence(const std::vector<ocr::RecognizedTextLine>& lines) {
  if (lines.empty()) return 0;
  float sum = 0;
  for (const auto& line : lines) sum += line.confidence;
  return sum / float(lines.size());
}

// Whether an English reading can stand: every word with a letter or digit in it read surely.
// Marks (an icon, a dash, a rule) do not count against it; a line in another script read in
// English gives unsure words of letters.
bool readsWellInEnglish(const std::vector<ocr::RecognizedTextLine>& lines) {
  bool anyWord = false;
  for (const auto& line : lines) {
    for (const auto& word : line.words) {
      const std::string_view text = std::string_view(line.text).substr(word.begin, word.end - word.begin);
      const bool lettered = std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
      if (!lettered) continue;
      if (word.confidence < kLatinAccepted) return false;
      anyWord = true;
    }
  }
  return anyWord;
}

// Recognises one cut-out line with `engine` (its usual size times `scale`), boxes back in page
// pixels.
std::expected<std::vector<ocr::RecognizedTextLine>, ocr::EngineError> recognizeLine(ocr::TesseractEngine& engine,
                                                                                    const ocr::GreyImage& page,
                                                                                    const ocr::PixelBox& box,
                                                                                    double scale = 1) {
  const LineImage line = cutLine(page, box, scale);
  auto result = engine.recognize(line.pixels, ocr::TesseractEngine::Layout::singleLine);
  if (!result) return result;
  for (auto& recognized : *result) {
    recognized.box = toPage(recognized.box, line, box);
    for (auto& symbol : recognized.symbols) symbol.box = toPage(symbol.box, line, box);
    for (auto& word : recognized.words) word.box = toPage(word.box, line, box);
  }
  return result;
}

bool anyTraditionalHan(const std::vector<ocr::RecognizedTextLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const auto& line) { return hasTraditionalHan(line.text); });
}

// Reads one line with a five-language engine; a reading in traditional characters is checked
// against a second one at another size (see kSecondReadingScale).
std::expected<std::vector<ocr::RecognizedTextLine>, ocr::EngineError> readInAllLanguages(ocr::TesseractEngine& engine,
                                                                                         const ocr::GreyImage& page,
                                                                                         const ocr::PixelBox& box) {
  auto first = recognizeLine(engine, page, box);
  if (!first || !anyTraditionalHan(*first)) return first;
  auto again = recognizeLine(engine, page, box, kSecondReadingScale);
  if (!again) return again;
  const bool simplified = !again->empty() && !anyTraditionalHan(*again);
  return simplified && meanConfidence(*again) >= meanConfidence(*first) ? again : first;
}

// The page's line boxes: the layout's lines, without fragments, cut at column gaps and at
// blank pixel rows.
std::expected<std::vector<ocr::PixelBox>, ocr::EngineError> findLineBoxes(const ocr::GreyImage& page) {
  std::expected<std::vector<ocr::PixelBox>, ocr::EngineError> found = std::vector<ocr::PixelBox>{};
  auto laidOut = ocr::EnginePool::latin().runAll({[&](ocr::TesseractEngine& engine) { found = engine.findLines(page); }});
  if (!laidOut) return std::unexpected(laidOut.error());
  if (!found) return std::unexpected(found.error());
  std::vector<ocr::PixelBox> boxes;
  for (const auto& line : withoutFragments(std::move(*found))) {
    for (const auto& part : splitAtColumnGaps(page, line)) {
      for (const auto& band : splitAtBlankRows(page, part)) boxes.push_back(band);
    }
  }
  // A capture of a word or two can be too small for the layout to see a line in.
  if (boxes.empty() && page.height <= 4 * kEnlargedLineHeight && hasInk(page)) {
    boxes.push_back({0, 0, page.width, page.height});
  }
  return boxes;
}

}  // namespace

std::expected<std::vector<ocr::RecognizedTextLine>, ocr::EngineError> readLines(const ocr::GreyImage& page) {
  auto found = findLineBoxes(page);
  if (!found) return std::unexpected(found.error());
  const std::vector<ocr::PixelBox>& boxes = *found;
  // A five-language engine takes longer to start than English takes to read most captures:
  // one starts beside the English reading, ready for the first line English is unsure of.
  if (!boxes.empty()) ocr::EnginePool::shared().warm(1);

  // Every line is read in English first, on the small engines; a page in English never wakes
  // the five-language ones.
  std::vector<LineReading> readings(boxes.size());
  std::atomic<std::size_t> unsure = 0;
  std::vector<ocr::EnginePool::Job> jobs;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    jobs.push_back([&, i](ocr::TesseractEngine& engine) {
      readings[i].latin = recognizeLine(engine, page, boxes[i]);
      // The five-language engines start as soon as a line needs them, while English reads on.
      if (readings[i].latin && !readsWellInEnglish(*readings[i].latin)) ocr::EnginePool::shared().warm(++unsure);
    });
  }
  if (auto ran = ocr::EnginePool::latin().runAll(std::move(jobs)); !ran) return std::unexpected(ran.error());
  jobs.clear();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!readings[i].latin) return std::unexpected(readings[i].latin.error());
    if (readsWellInEnglish(*readings[i].latin)) continue;
    readings[i].readWithAll = true;
    jobs.push_back([&, i](ocr::TesseractEngine& engine) { readings[i].all = readInAllLanguages(engine, page, boxes[i]); });
  }
  if (auto ran = ocr::EnginePool::shared().runAll(std::move(jobs)); !ran) return std::unexpected(ran.error());

  const int usual = medianHeight(boxes);
  std::vector<ocr::RecognizedTextLine> lines;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    LineReading& reading = readings[i];
    if (reading.readWithAll && !reading.all) return std::unexpected(reading.all.error());
    // The five-language reading is taken when it found text of another script; when it read
    // Latin letters too, the English model reads them better.
    const bool otherScript = reading.readWithAll && std::any_of(reading.all->begin(), reading.all->end(),
                                                                [](const auto& line) { return hasSureCJKWord(line); });
    std::vector<ocr::RecognizedTextLine>& chosen = otherScript ? *reading.all : *reading.latin;
    // A line cut by the image's edge is kept only when it still reads well.
    const float least = isCutByEdge(boxes[i], page.height, usual) ? kCutLineConfidence : kJunkConfidence;
    for (auto& line : chosen) {
      if (line.confidence < least) continue;
      ocr::RecognizedTextLine clean = cleanedLine(line);
      if (clean.symbols.empty()) continue;
      // The layout's box is the line's; the engine's box of a cut-out may be a little off.
      clean.box = boxes[i];
      lines.push_back(std::move(clean));
    }
  }
  dropIconColumns(lines);
  return lines;
}

void warmEngines(std::size_t english, std::size_t allLanguages) {
  ocr::EnginePool::latin().warm(english);
  ocr::EnginePool::shared().warm(allLanguages);
}

}  // namespace quorvane
