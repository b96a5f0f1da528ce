#include "Quorvane/textrecognition/text_recognition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/ocr/ocr_helper.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

constexpr double kSameRowDistance = 0.025;
// Centres written as decimals (0.525 and 0.5) differ by a hair more than 0.025 in binary; they
// are still meant to be one row.
constexpr double kRoundingSlack = 1e-12;
// The share of the lower line's height that two lines of one row overlap by, at least.
constexpr double kSameRowOverlap = 1.0 / 3;
constexpr double kMinimumGapLineHeights = 0.7;
constexpr double kGapToleranceLineHeights = 0.5;

// Two lines are one row only when their centres are close and their vertical extents really
// overlap: close centres alone would put two short lines of a list, one under the other, in
// one row and read them right to left.
bool sameRow(const NormalizedRect& a, const NormalizedRect& b) {
  if (std::abs(a.midY() - b.midY()) > kSameRowDistance + kRoundingSlack) return false;
  const double overlap = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return overlap + kRoundingSlack >= kSameRowOverlap * std::min(a.height, b.height);
}

bool readsBefore(const OCRTextBlock& a, const OCRTextBlock& b) {
  if (!sameRow(a.boundingBox, b.boundingBox)) return a.boundingBox.midY() > b.boundingBox.midY();
  return a.boundingBox.minX() < b.boundingBox.minX();
}

// Moves [begin, end) into place assuming [begin, mid) and [mid, end) are each in order.
// Only `before(right, left)` moves a right element first, so equal elements keep their order.
template <typename T, typename Less>
void mergeRuns(std::vector<T>& v, std::vector<T>& scratch, std::size_t begin, std::size_t mid,
               std::size_t end, Less before) {
  scratch.clear();
  std::size_t i = begin, j = mid;
  while (i < mid && j < end) {
    if (before(v[j], v[i])) {
      scratch.push_back(std::move(v[j++]));
    } else {
      scratch.push_back(std::move(v[i++]));
    }
  }
  while (i < mid) scratch.push_back(std::move(v[i++]));
  while (j < end) scratch.push_back(std::move(v[j++]));
  std::move(scratch.begin(), scratch.end(), v.begin() + std::ptrdiff_t(begin));
}

// A stable merge sort that needs nothing of `before` but a yes or no for each pair: the
// reading-order test is not transitive, which std::sort and std::stable_sort may not be given.
// Natural runs, short runs completed by insertion, then neighbouring runs merged pairwise.
template <typename T, typename Less>
void naturalMergeSort(std::vector<T>& v, Less before) {
  constexpr std::size_t kMinRun = 8;
  const std::size_t n = v.size();
  if (n < 2) return;
  std::vector<std::size_t> runStarts;
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start + 1;
    while (end < n && !before(v[end], v[end - 1])) ++end;
    const std::size_t target = std::min(n, start + kMinRun);
    for (; end < target; ++end) {
      // Insertion of v[end] into the run, moving past only elements it reads before.
      for (std::size_t k = end; k > start && before(v[k], v[k - 1]); --k) std::swap(v[k], v[k - 1]);
    }
    runStarts.push_back(start);
    start = end;
  }
  std::vector<T> scratch;
  scratch.reserve(n);
  while (runStarts.size() > 1) {
    std::vector<std::size_t> merged;
    for (std::size_t r = 0; r < runStarts.size(); r += 2) {
      merged.push_back(runStarts[r]);
      if (r + 1 >= runStarts.size()) break;
      const std::size_t end = r + 2 < runStarts.size() ? runStarts[r + 2] : n;
      mergeRuns(v, scratch, runStarts[r], runStarts[r + 1], end, before);
    }
    runStarts = std::move(merged);
  }
}

bool firstScalarIsWhitespace(std::string_view character) {
  if (character.empty()) return false;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), i, int32_t(character.size()), c);
  return c >= 0 && isWhitespaceOrNewline(char32_t(c));
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

// The byte offsets at which the grapheme clusters of `utf8` start, plus its end.
std::vector<std::size_t> graphemeStarts(std::string_view utf8) {
  std::vector<std::size_t> starts;
  if (utf8.empty()) return starts;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), int64_t(utf8.size()), &status));
  if (U_FAILURE(status) || !it) return {0, utf8.size()};
  it->setText(text.get(), status);
  if (U_FAILURE(status)) return {0, utf8.size()};
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) starts.push_back(std::size_t(b));
  return starts;
}

}  // namespace

std::string OCRError::localizedDescription() const {
  switch (kind) {
    case OCRErrorKind::emptyImage:
      return localized("图片没有内容（宽或高为 0）。", "The image is empty (zero width or height).");
    case OCRErrorKind::imageTooLarge:
      return localized("图片过大，无法识别（上限 " + std::to_string(maximumRecognitionPixels / 1'000'000) +
                           " 百万像素）。",
                       "The image is too large to recognise (the limit is " +
                           std::to_string(maximumRecognitionPixels / 1'000'000) + " megapixels).");
    case OCRErrorKind::unreadableFile:
      return localized("文件无法打开，因为它不是有效的图片或已损坏。",
                       "The file couldn’t be opened because it isn’t a valid image or is damaged.");
    case OCRErrorKind::languagePackMissing:
      return localized("缺少文字识别语言包：" + detail + "。请安装 tesseract-ocr 的对应语言包。",
                       "A text recognition language pack is missing: " + detail +
                           ". Install the matching tesseract-ocr language package.");
    case OCRErrorKind::engineFailed:
      return localized("文字识别引擎出错：", "The text recognition engine failed: ") + detail;
  }
  return {};
}

void sortIntoReadingOrder(std::vector<OCRTextBlock>& blocks) { naturalMergeSort(blocks, readsBefore); }

bool isIdeographic(std::string_view character) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
  const auto length = int32_t(character.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) return true;
  }
  return false;
}

std::optional<ColumnProfile> blankColumnProfile(const QImage& image, const NormalizedRect& line) {
  const int W = image.width(), H = image.height();
  if (W <= 0 || H <= 0) return std::nullopt;
  const double px = line.minX() * W, py = (1 - line.maxY()) * H;
  const double pw = line.width * W, ph = line.height * H;
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pw) || !std::isfinite(ph)) return std::nullopt;
  const double left = std::max(0.0, std::floor(px)), top = std::max(0.0, std::floor(py));
  const double right = std::min(double(W), std::ceil(px + pw)), bottom = std::min(double(H), std::ceil(py + ph));
  if (right <= left || bottom <= top) return std::nullopt;
  const QRect rect(int(left), int(top), int(right - left), int(bottom - top));
  // Only the line's pixels are copied, never the whole image.
  const QImage grey = image.copy(rect).convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull()) return std::nullopt;
  const int w = grey.width(), h = grey.height();
  const int cx0 = rect.x();
  const double minGap = line.height * H * kMinimumGapLineHeights;

  ColumnProfile profile;
  int first = -1, end = 0;
  for (int c = 0; c < w; ++c) {
    int hi = 0, lo = 255;
    bool inked = false;
    for (int r = 0; r < h; ++r) {
      const int v = grey.constScanLine(r)[c];
      hi = std::max(hi, v);
      lo = std::min(lo, v);
      if (hi - lo >= kBlankContrast) {
        inked = true;
        break;
      }
    }
    if (!inked) continue;
    if (first < 0) {
      first = c;
    } else if (c - end >= minGap) {
      profile.gaps.push_back({double(cx0 + end) / W, double(cx0 + c) / W});
    }
    end = c + 1;
  }
  if (first < 0) return std::nullopt;
  profile.inkMin = double(cx0 + first) / W;
  profile.inkMax = double(cx0 + end) / W;
  return profile;
}

std::vector<OCRTextBlock> segmentLineCells(const RecognizedLine& candidate, const OCRTextBlock& line,
                                           const QImage& image) {
  const auto profile = blankColumnProfile(image, line.boundingBox);
  if (!profile) return {line};
  const NormalizedRect& b = line.boundingBox;
  const NormalizedRect inkBox{profile->inkMin, b.minY(), profile->inkMax - profile->inkMin, b.height};
  if (profile->gaps.empty()) return {OCRTextBlock{line.text, inkBox}};

  const std::string_view s = candidate.text;
  const double W = image.width(), H = image.height();
  const double tolerance = b.height * H * kGapToleranceLineHeights / W;
  std::size_t cellStart = 0;
  double cellX = profile->inkMin;
  std::vector<OCRTextBlock> cells;
  const std::vector<std::size_t> starts = graphemeStarts(s);
  // starts holds every cluster's start and the end; two clusters need three entries.
  for (std::size_t k = 1; k + 1 < starts.size(); ++k) {
    const std::string_view prev = s.substr(starts[k - 1], starts[k] - starts[k - 1]);
    const std::string_view cur = s.substr(starts[k], starts[k + 1] - starts[k]);
    if (firstScalarIsWhitespace(cur)) continue;
    if (!(firstScalarIsWhitespace(prev) || isIdeographic(prev) || isIdeographic(cur))) continue;
    const auto box = candidate.characterBox ? candidate.characterBox(starts[k]) : std::nullopt;
    if (!box) continue;
    const double cx = box->minX();
    const ColumnProfile::Gap* gap = nullptr;
    for (const auto& g : profile->gaps) {
      if (g.lower > cellX && std::abs(g.upper - cx) <= tolerance) {
        gap = &g;
        break;
      }
    }
    if (!gap) continue;
    const std::string_view text = trimWhitespaceAndNewlines(s.substr(cellStart, starts[k] - cellStart));
    if (text.empty()) continue;
    cells.push_back({std::string(text), {cellX, b.minY(), gap->lower - cellX, b.height}});
    cellStart = starts[k];
    cellX = gap->upper;
  }
  if (cells.empty()) return {OCRTextBlock{line.text, inkBox}};
  cells.push_back({std::string(trimWhitespaceAndNewlines(s.substr(cellStart))),
                   {cellX, b.minY(), profile->inkMax - cellX, b.height}});
  return cells;
}

namespace {

// The one conversion from engine pixels (y down) to normalised bottom-left coordinates.
NormalizedRect normalizedBox(const ocr::PixelBox& box, int width, int height) {
  return {double(box.left) / width, 1 - double(box.bottom) / height, double(box.width()) / width,
          double(box.height()) / height};
}

ocr::GreyImage greyPixels(const QImage& image) {
  QImage flat = image;
  if (image.hasAlphaChannel()) {
    // Transparent pixels read as the page (white), not as whatever colour they hide.
    flat = QImage(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
  }
  const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
  ocr::GreyImage out;
  out.width = grey.width();
  out.height = grey.height();
  out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
  for (int y = 0; y < out.height; ++y) {
    std::copy_n(grey.constScanLine(y), out.width, out.pixels.data() + std::size_t(y) * std::size_t(out.width));
  }
  return out;
}

OCRError engineError(const ocr::EngineError& error) {
  if (error.kind == ocr::EngineErrorKind::languagePackMissing) {
    return {OCRErrorKind::languagePackMissing, error.detail};
  }
  return {OCRErrorKind::engineFailed, error.detail};
}

}  // namespace

OCRRecognition recognizeText(const QImage& image, bool detectTable) {
  const int W = image.width(), H = image.height();
  if (image.isNull() || W <= 0 || H <= 0) return std::unexpected(OCRError{OCRErrorKind::emptyImage, {}});
  if (std::int64_t(W) * H > maximumRecognitionPixels) {
    return std::unexpected(OCRError{OCRErrorKind::imageTooLarge, {}});
  }
  auto lines = ocr::readLinesInHelper(greyPixels(image));
  if (!lines) return std::unexpected(engineError(lines.error()));

  OCRResult result;
  std::vector<OCRTextBlock> cells;
  for (const ocr::RecognizedTextLine& line : *lines) {
    const std::string_view text = trimWhitespaceAndNewlines(line.text);
    if (text.empty()) continue;
    OCRTextBlock block{std::string(text), normalizedBox(line.box, W, H)};
    if (detectTable) {
      RecognizedLine candidate{line.text, [&line, W, H](std::size_t offset) -> std::optional<NormalizedRect> {
                                 for (const auto& symbol : line.symbols) {
                                   if (symbol.offset == offset) return normalizedBox(symbol.box, W, H);
                                 }
                                 return std::nullopt;
                               }};
      auto lineCells = segmentLineCells(candidate, block, image);
      cells.insert(cells.end(), std::make_move_iterator(lineCells.begin()), std::make_move_iterator(lineCells.end()));
    }
    result.blocks.push_back(std::move(block));
  }
  sortIntoReadingOrder(result.blocks);
  for (std::size_t i = 0; i < result.blocks.size(); ++i) {
    if (i > 0) result.fullText += '\n';
    result.fullText += result.blocks[i].text;
  }
  if (detectTable) result.table = OCRTable::detect(cells, double(W) / double(H));
  return result;
}

std::optional<QImage> readImageFile(const std::filesystem::path& url, OCRError& error) {
  // Paths are bytes: the file is opened by its own name, which need not be UTF-8.
  const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    error = {OCRErrorKind::unreadableFile, {}};
    return std::nullopt;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    error = {OCRErrorKind::unreadableFile, {}};
    return std::nullopt;
  }
  QImageReader reader(&file);
  // Qt's own ceiling (128 MiB) is below what our pixel limit allows: a 6000 x 6000 PNG is a
  // valid picture to read. The ceiling follows the pixel limit at 8 bytes a pixel (16-bit RGBA).
  reader.setAllocationLimit(int(maximumRecognitionPixels * kDecodedBytesPerPixel >> 20));
  // Refused before decoding, so a huge image never reaches memory.
  const QSize size = reader.size();
  if (size.isValid() && std::int64_t(size.width()) * size.height() > maximumRecognitionPixels) {
    error = {OCRErrorKind::imageTooLarge, {}};
    return std::nullopt;
  }
  QImage image;
  if (reader.read(&image) && !image.isNull()) return image;
  // A size the decoder refused to allocate is too large, not damaged.
  const int bits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
  const bool refusedSize = size.isValid() && bits > 0 &&
                           std::int64_t(size.width()) * size.height() * bits / 8 >
                               std::int64_t(reader.allocationLimit()) << 20;
  error = {refusedSize ? OCRErrorKind::imageTooLarge : OCRErrorKind::unreadableFile, {}};
  return std::nullopt;
}

OCRRecognition recognizeTextInFile(const std::filesystem::path& url, bool detectTable) {
  OCRError error;
  const auto image = readImageFile(url, error);
  if (!image) return std::unexpected(error);
  return recognizeText(*image, detectTable);
}

void warmTextRecognition() {
  // Off the calling thread: starting the helper forks this process.
  QThreadPool::globalInstance()->start([] {
    // Layout and English lines; two five-language engines for the CJK lines a capture may
    // hold. More start when the work needs them.
    ocr::warmHelper(2, 2);
  });
}

void stopTextRecognition() { ocr::recognitionHelper().stop(); }

}  // namespace quorvane
