/*
 * Hands text recognition to a separate helper process and defines the byte format both sides
 * speak. A picture goes out as a header followed by its raw pixels; the reply comes back as either
 * text lines or an engine error. The encoders and decoders work in pairs, so a field added,
 * widened or moved in one must change in the other. Failures of the exchange itself become an
 * EngineError too, so a caller handles a single error type.
 */
#include "platform/ocr/ocr_helper.h"

#include <system_error>

namespace quorvane::ocr {
namespace {

constexpr const char* kHelperName = "quorvane-ocr";

// The kind is fixed, and the detail starts with the program's name, so callers pass a phrase that
// continues it.
EngineError helperError(const std::string& why) {
  return {EngineErrorKind::recognitionFailed, std::string(kHelperName) + " " + why};
}

void putBox(PayloadWriter& out, const PixelBox& box) {
  out.put(std::int32_t(box.left)).put(std::int32_t(box.top)).put(std::int32_t(box.right)).put(std::int32_t(box.bottom));
}

// Reads the fields in putBox's order. The box is assigned only once all four values were read, and
// whether left lies before right is not checked.
bool getBox(PayloadReader& in, PixelBox& box) {
  std::int32_t v[4];
  for (auto& value : v) {
    if (!in.get(value)) return false;
  }
  box = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace

// The error_code overloads turn a failed lookup into the next candidate instead of an exception.
// The last path is returned without a check.
std::filesystem::path helperProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / kHelperName;
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
  }
  if (std::filesystem::is_regular_file(QUORVANE_OCR_HELPER_BUILT, ec)) return QUORVANE_OCR_HELPER_BUILT;
  return QUORVANE_OCR_HELPER_INSTALLED;
}

HelperProcess& recognitionHelper() {
  // Built on the first call, so the program is looked up once and later calls share one helper.
  static HelperProcess helper({.program = helperProgram()});
  return helper;
}

std::string encodeImageHeader(const GreyImage& image) {
  return PayloadWriter().put(std::int32_t(image.width)).put(std::int32_t(image.height)).take();
}

std::optional<GreyImage> decodeImage(std::string_view payload) {
  PayloadReader in(payload);
  std::int32_t width = 0, height = 0;
  if (!in.get(width) || !in.get(height) || width <= 0 || height <= 0) return std::nullopt;
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and match a payload without
  // pixels.
  if (std::uint64_t(width) * std::uint64_t(height) != in.left()) return std::nullopt;
  std::string_view pixels;
  in.getBytes(in.left(), pixels);
  GreyImage image{width, height, std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
  return image;
}

// A leading byte selects the form: 0 for lines, 1 for an error. Sizes and offsets are written as
// 64 bits, whatever size_t is here.
std::string encodeLines(const std::expected<std::vector<RecognizedTextLine>, EngineError>& lines) {
  PayloadWriter out;
  if (!lines) {
    out.put(std::uint8_t(1)).put(std::uint32_t(lines.error().kind)).putString(lines.error().detail);
    return out.take();
  }
  out.put(std::uint8_t(0)).put(std::uint64_t(lines->size()));
  for (const RecognizedTextLine& line : *lines) {
    out.putString(line.text).put(line.confidence);
    putBox(out, line.box);
    out.put(std::uint64_t(line.symbols.size()));
    for (const RecognizedSymbol& symbol : line.symbols) {
      out.put(std::uint64_t(symbol.offset));
      putBox(out, symbol.box);
    }
    out.put(std::uint64_t(line.words.size()));
    for (const RecognizedWord& word : line.words) {
      out.put(std::uint64_t(word.begin)).put(std::uint64_t(word.end)).put(word.confidence);
      putBox(out, word.box);
    }
  }
  return out.take();
}

std::expected<std::vector<RecognizedTextLine>, EngineError> decodeLines(std::string_view payload) {
  PayloadReader in(payload);
  const auto garbled = std::unexpected(helperError("sent an answer that could not be read"));
  std::uint8_t status = 0;
  if (!in.get(status)) return garbled;
  if (status != 0) {
    std::uint32_t kind = 0;
    EngineError error;
    // The bound is the last enumerator, so a kind added after it must be reflected here or its
    // errors count as garbled.
    if (!in.get(kind) || !in.getString(error.detail) || kind > std::uint32_t(EngineErrorKind::recognitionFailed)) {
      return garbled;
    }
    error.kind = EngineErrorKind(kind);
    return std::unexpected(std::move(error));
  }
  std::uint64_t count = 0;
  if (!in.get(count)) return garbled;
  std::vector<RecognizedTextLine> lines;
  // The count is not used to reserve memory; one that is too large simply ends at the first field
  // that cannot be read.
  for (std::uint64_t i = 0; i < count; ++i) {
    RecognizedTextLine line;
    std::uint64_t symbols = 0, words = 0;
    if (!in.getString(line.text) || !in.get(line.confidence) || !getBox(in, line.box) || !in.get(symbols)) {
      return garbled;
    }
    for (std::uint64_t s = 0; s < symbols; ++s) {
      std::uint64_t offset = 0;
      RecognizedSymbol symbol;
      if (!in.get(offset) || !getBox(in, symbol.box) || offset > line.text.size()) return garbled;
      symbol.offset = std::size_t(offset);
      line.symbols.push_back(symbol);
    }
    if (!in.get(words)) return garbled;
    for (std::uint64_t w = 0; w < words; ++w) {
      std::uint64_t begin = 0, end = 0;
      RecognizedWord word;
      // Ensures begin <= end <= text size, so the range can be cut from the text directly.
      if (!in.get(begin) || !in.get(end) || !in.get(word.confidence) || !getBox(in, word.box) || begin > end ||
          end > line.text.size()) {
        return garbled;
      }
      word.begin = std::size_t(begin);
      word.end = std::size_t(end);
      line.words.push_back(word);
    }
    lines.push_back(std::move(line));
  }
  // Leftover bytes mean the two sides disagree about the layout, so the lines read so far are not
  // returned.
  if (in.left() != 0) return garbled;
  return lines;
}

std::expected<std::vector<RecognizedTextLine>, EngineError> readLinesInHelper(const GreyImage& page) {
  const std::string header = encodeImageHeader(page);
  // These are views into `header` and `page`, which is why the header is kept in a named local.
  const std::string_view parts[] = {
      header, std::string_view(reinterpret_cast<const char*>(page.pixels.data()), page.pixels.size())};
  // Far more than any page takes, started engines included: past it the helper hangs.
  const auto megapixels = std::int64_t(page.pixels.size() >> 20);
  // One byte per pixel, and only whole units of 2^20 count: 2480 x 3508 is 8699840 pixels, so 8,
  // giving 60 + 240 = 300 seconds.
  const auto within = std::chrono::milliseconds(std::chrono::seconds(60 + 30 * megapixels));
  auto answer = recognitionHelper().call(std::uint32_t(HelperRequest::readLines), parts, within);
  if (!answer) return std::unexpected(helperError(answer.error()));
  if (answer->kind != std::uint32_t(HelperRequest::readLines)) return std::unexpected(helperError("sent a wrong answer"));
  return decodeLines(answer->payload);
}

void warmHelper(std::uint32_t englishEngines, std::uint32_t allLanguageEngines) {
  // The English count goes first, and the reader must take them in that order. A failure to post
  // is ignored, since warming only saves time later.
  const std::string payload = PayloadWriter().put(englishEngines).put(allLanguageEngines).take();
  (void)recognitionHelper().post(std::uint32_t(HelperRequest::warm), payload);
}

}  // namespace quorvane::ocr
