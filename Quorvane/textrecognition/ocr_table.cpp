/*
 * Rebuilds a table from the positions of recognised text blocks and writes tables out as
 * tab-separated text. detect groups blocks into rows, looks for vertical strips free of words
 * across all rows, and picks one strip per column boundary. It then places each word by its
 * centre. It gives up with no result as soon as the layout is ambiguous, so callers must expect
 * none.
 */
#include "Quorvane/textrecognition/ocr_table.h"

#include <unicode/utf8.h>

#include <algorithm>

namespace quorvane {
namespace {

// Decimal tolerances are met exactly even when binary rounding adds a hair.
constexpr double kRoundingSlack = 1e-12;

// Both ends count as inside.
bool contains(const OCRTable::Interval& gap, double x) { return x >= gap.lower && x <= gap.upper; }

// A tab or line break becomes one space; CR LF counts as one.
std::string flattenCell(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell.data());
  const auto length = int32_t(cell.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t begin = i;
    UChar32 c;
    // Moves i past one whole code point. Malformed bytes give a negative value, which matches no
    // break, so they are copied unchanged.
    U8_NEXT(bytes, i, length, c);
    const bool breaks = c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!breaks) {
      out.append(cell.substr(std::size_t(begin), std::size_t(i - begin)));
      continue;
    }
    // So "a\r\nb" becomes "a b" with one space, while "a\n\nb" gets two.
    if (c == '\r' && i < length && cell[std::size_t(i)] == '\n') ++i;
    out += ' ';
  }
  return out;
}

}  // namespace

// y grows upwards, so sorting by falling midY puts the top row first. Each block is compared with
// the first of its row, not the latest, so a slope can't drift on. With tolerance 0.022, centres
// 0.80 and 0.79 share a row, but 0.775 starts another.
std::vector<OCRTable::Row> OCRTable::groupIntoRows(const std::vector<OCRTextBlock>& blocks,
                                                   double rowTolerance, double mergeDistance) {
  std::vector<OCRTextBlock> sorted = blocks;
  std::stable_sort(sorted.begin(), sorted.end(), [](const OCRTextBlock& a, const OCRTextBlock& b) {
    return a.boundingBox.midY() > b.boundingBox.midY();
  });
  std::vector<Row> grouped;
  for (OCRTextBlock& block : sorted) {
    if (!grouped.empty() &&
        grouped.back().front().boundingBox.midY() - block.boundingBox.midY() <= rowTolerance + kRoundingSlack) {
      grouped.back().push_back(std::move(block));
    } else {
      grouped.push_back({std::move(block)});
    }
  }
  std::vector<Row> rows;
  rows.reserve(grouped.size());
  for (Row& row : grouped) {
    std::stable_sort(row.begin(), row.end(), [](const OCRTextBlock& a, const OCRTextBlock& b) {
      return a.boundingBox.minX() < b.boundingBox.minX();
    });
    Row words;
    for (OCRTextBlock& block : row) {
      // Joins neighbours closer than the limit, overlapping ones included. With 0.012, a word
      // starting at 0.305 joins one ending at 0.30, while one at 0.35 stays a separate cell.
      if (!words.empty() && block.boundingBox.minX() - words.back().boundingBox.maxX() < mergeDistance) {
        OCRTextBlock& last = words.back();
        last.text += " " + block.text;
        last.boundingBox = last.boundingBox.united(block.boundingBox);
      } else {
        words.push_back(std::move(block));
      }
    }
    rows.push_back(std::move(words));
  }
  return rows;
}

// Expects words from left to right. A row of n words has n - 1 gaps, and a single word has none.
std::vector<OCRTable::Interval> OCRTable::rowGaps(const Row& row) {
  std::vector<Interval> gaps;
  for (std::size_t i = 1; i < row.size(); ++i) {
    gaps.push_back({row[i - 1].boundingBox.maxX(), row[i].boundingBox.minX()});
  }
  return gaps;
}

std::vector<OCRTable::Channel> OCRTable::columnGaps(std::vector<OCRTextBlock> words, double narrowestWidth) {
  std::stable_sort(words.begin(), words.end(), [](const OCRTextBlock& a, const OCRTextBlock& b) {
    return a.boundingBox.minX() < b.boundingBox.minX();
  });
  std::vector<Channel> channels;
  if (words.empty()) return channels;
  double reach = words.front().boundingBox.maxX();
  for (std::size_t i = 1; i < words.size(); ++i) {
    const double d = words[i].boundingBox.minX() - reach;
    if (d >= narrowestWidth) channels.push_back({reach + d * 0.5, d});
    // The furthest right edge so far, so a short word inside a wide one can't pull it back. Spans
    // 0.1–0.3, 0.15–0.25 and 0.5–0.6 give one channel, centre 0.4 and width 0.2.
    reach = std::max(reach, words[i].boundingBox.maxX());
  }
  return channels;
}

std::optional<OCRTable> OCRTable::detect(const std::vector<OCRTextBlock>& blocks, double aspectRatio) {
  // Two rows of two cells need four blocks. The negated test also turns away a NaN ratio.
  if (blocks.size() < 4 || !(aspectRatio > 0)) return std::nullopt;
  std::vector<double> heights;
  heights.reserve(blocks.size());
  for (const auto& b : blocks) heights.push_back(b.boundingBox.height);
  std::sort(heights.begin(), heights.end());
  const double median = heights[heights.size() / 2];
  // Turns a height into horizontal units. A median of 0.04 at ratio 2 gives 0.02, hence a row
  // tolerance of 0.022, a merge distance of 0.012 and a narrowest channel of 0.004.
  const double xUnit = median / aspectRatio;

  const std::vector<Row> rows = groupIntoRows(blocks, 0.55 * median, 0.6 * xUnit);
  std::vector<std::vector<Interval>> gapped;
  for (const Row& row : rows) {
    auto gaps = rowGaps(row);
    if (!gaps.empty()) gapped.push_back(std::move(gaps));
  }
  if (gapped.size() < 2) return std::nullopt;

  std::size_t m = 0;
  for (const auto& gaps : gapped) m = std::max(m, gaps.size());
  // Points into gapped, as full does, so gapped must not change from here on.
  const std::vector<Interval>* reference = nullptr;
  std::vector<const std::vector<Interval>*> full;
  for (const auto& gaps : gapped) {
    if (gaps.size() != m) continue;
    if (!reference) reference = &gaps;
    full.push_back(&gaps);
  }

  std::vector<OCRTextBlock> words;
  // Rows with a single word count too: a heading that spans a boundary closes the channel there.
  for (const Row& row : rows) words.insert(words.end(), row.begin(), row.end());
  const std::vector<Channel> channels = columnGaps(std::move(words), 0.2 * xUnit);

  std::vector<double> separators;
  for (std::size_t k = 0; k < m; ++k) {
    const Channel* best = nullptr;
    std::size_t bestSupport = 0;
    for (const Channel& channel : channels) {
      const double c = channel.center;
      if (!contains((*reference)[k], c)) continue;
      if (!std::all_of(full.begin(), full.end(), [&](const auto* gaps) { return contains((*gaps)[k], c); })) {
        continue;
      }
      // Support counts the rows, shorter ones included, that have some gap around this centre.
      const auto support = std::size_t(std::count_if(gapped.begin(), gapped.end(), [c](const auto& gaps) {
        return std::any_of(gaps.begin(), gaps.end(), [c](const Interval& g) { return contains(g, c); });
      }));
      // Channels come left to right, so keeping the first of a tie keeps the leftmost.
      if (!best || support > bestSupport || (support == bestSupport && channel.width > best->width)) {
        best = &channel;
        bestSupport = support;
      }
    }
    if (!best) return std::nullopt;
    separators.push_back(best->center);
  }

  OCRTable table;
  std::vector<std::size_t> filled(m + 1, 0);
  for (const Row& row : rows) {
    std::vector<std::string> cells(m + 1);
    std::vector<bool> taken(m + 1, false);
    for (const OCRTextBlock& word : row) {
      // Starts at the last column, for words right of all separators. With separators 0.3 and 0.6,
      // a centre of 0.45 gives column 1 and 0.7 gives column 2.
      std::size_t column = m;
      for (std::size_t k = 0; k < m; ++k) {
        if (word.boundingBox.midX() < separators[k]) {
          column = k;
          break;
        }
      }
      // Two words of one row in the same column mean the separators don't fit.
      if (taken[column]) return std::nullopt;
      taken[column] = true;
      cells[column] = word.text;
      ++filled[column];
    }
    table.rows.push_back(std::move(cells));
  }
  // Each column needs words in at least two rows.
  if (std::any_of(filled.begin(), filled.end(), [](std::size_t n) { return n < 2; })) return std::nullopt;
  return table;
}

// Empty cells keep their tabs, so columns stay aligned, and no line break follows the last row.
std::string OCRTable::tsvText() const {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += '\n';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += '\t';
      out += flattenCell(rows[r][c]);
    }
  }
  return out;
}

}  // namespace quorvane
