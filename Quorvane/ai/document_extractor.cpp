/*
 * Extracts text from one document, removes secrets from it and cuts it to a character cap.
 * extractDocumentText sends ".pdf" files to extractPDFText and reads a bounded head of anything
 * else, refusing binary, non-UTF-8 and blank content. The PDF path gathers text page by page and
 * falls back to text recognition for early pages with little text. Both paths end in redactAndCap,
 * which must see the text before it is cut. Nothing is kept between calls.
 */
#include "Quorvane/ai/document_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <string_view>
#include <vector>

#include "Quorvane/filetools/merge_for_ai.h"
#include "Quorvane/filetools/secret_redactor.h"
#include "Quorvane/textrecognition/text_recognition.h"
#include "platform/pdf/pdf_document.h"
#include "shared/localization.h"
#include "shared/text.h"
#include "platform/process/unique_fd.h"

namespace quorvane {
namespace {

// Far more than 24000 characters of any script, and small enough that a huge log is harmless.
constexpr std::size_t kTextHeadBytes = std::size_t{4} << 20;
// A page with fewer characters than this, after trimming, counts as near-empty and may be
// recognised from its image.
constexpr std::size_t kMinimumPageCharacters = 20;
// Bounds the slow render and recognition work. It limits the page index, not the number of pages
// recognised.
constexpr int kRecognisedPages = 8;

// Drops a character cut in half at the end of a bounded read.
std::string_view withoutCutCharacter(std::string_view text) {
  // Steps back over at most three continuation bytes to reach the lead byte of the last character,
  // since UTF-8 characters have four bytes at most.
  std::size_t end = text.size();
  std::size_t back = 0;
  while (back < 3 && end > back && (static_cast<unsigned char>(text[end - back - 1]) & 0xC0) == 0x80) ++back;
  if (end > back) {
    auto lead = static_cast<unsigned char>(text[end - back - 1]);
    // The lead byte tells the full length. "é" is C3 A9: cut after C3, `back` is 0 and 2 > 1, so
    // C3 is dropped; when whole, `back` is 1 and 2 > 2 fails, so it stays.
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > back + 1) return text.substr(0, end - back - 1);
  }
  return text;
}

std::string pageMarker(int index, bool recognised) {
  return "--- Page " + std::to_string(index + 1) + (recognised ? " (OCR) ---\n" : " ---\n");
}

std::string recognisePage(const pdf::PDFDocument& document, int index) {
  auto box = document.mediaBoxSize(index);
  if (!box) return {};
  // Renders at twice the page size for recognition, with each side capped on its own: a 612 by 792
  // page gives 1224 by 1584.
  int width = int(std::min(2 * box->width, 1800.0));
  int height = int(std::min(2 * box->height, 2400.0));
  auto image = document.render(index, width, height);
  if (!image) return {};
  // QImage uses the pixel buffer without copying it, so `image` must outlive `bitmap`. The width
  // is passed as the line length because rows are packed at one byte per pixel; QImage would
  // otherwise expect rows aligned to four bytes.
  const QImage bitmap(image->pixels.data(), image->width, image->height, image->width, QImage::Format_Grayscale8);
  auto result = recognizeText(bitmap, false);
  return result ? result->fullText : std::string();
}

}  // namespace

DocumentExtractorError DocumentExtractorError::sensitiveFileBlocked(std::string fileName) {
  return {DocumentExtractorErrorKind::sensitiveFileBlocked, std::move(fileName)};
}

DocumentExtractorError DocumentExtractorError::unreadableOrEmpty() {
  return {DocumentExtractorErrorKind::unreadableOrEmpty, {}};
}

std::string DocumentExtractorError::localizedDescription() const {
  if (kind == DocumentExtractorErrorKind::sensitiveFileBlocked) {
    return localized("已自动拦截敏感密钥文件“" + fileName + "”，绝不上传到 AI。",
                     "Blocked sensitive file \"" + fileName + "\" from being uploaded to AI.");
  }
  return localized("未能从该文档中提取到可读文本。", "Could not extract readable text from this document.");
}

std::expected<std::string, int> readRegularFileHead(const std::filesystem::path& file,
                                                    std::size_t maxBytes, std::size_t* size) {
  struct stat info {};
  // The type is checked before opening because opening a FIFO or a device can block or have side
  // effects. Errors are returned as errno values.
  if (::stat(file.c_str(), &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  // O_NONBLOCK keeps open from waiting if a FIFO has taken the file's place since the check, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFD fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(errno);
  // The path may have been swapped for something else between the two calls.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  // This is the size of the whole file, which may be larger than what is returned.
  if (size) *size = std::size_t(info.st_size);
  std::string bytes(std::min<std::size_t>(maxBytes, std::size_t(info.st_size)), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // The file may have shrunk since fstat; what was read so far is then the result, and resize
    // drops the unused zero bytes.
    if (n == 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

std::expected<std::string, DocumentExtractorError> redactAndCap(std::string_view text,
                                                                std::size_t cap) {
  auto redacted = SecretRedactor::redact(text);
  if (redacted.incomplete) return std::unexpected(DocumentExtractorError::unreadableOrEmpty());
  std::string_view head = graphemePrefix(redacted.text, cap);
  // Equal sizes mean that nothing was cut. Otherwise the marker is added on top of `cap`, so the
  // result may be longer than `cap` characters.
  if (head.size() == redacted.text.size()) return std::move(redacted.text);
  return std::string(head) + kDocumentTruncationMarker;
}

DocumentText extractDocumentText(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
  // Lowering the case lets ".PDF" match too.
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".pdf") return extractPDFText(file);

  auto bytes = readRegularFileHead(file, kTextHeadBytes);
  if (!bytes || looksBinary(*bytes)) return std::unexpected(DocumentExtractorError::unreadableOrEmpty());
  std::string_view content = *bytes;
  // A full buffer may end in the middle of a character. A shorter read reached the end of the
  // file, so half a character there is real damage and fails the UTF-8 check.
  if (bytes->size() == kTextHeadBytes) content = withoutCutCharacter(content);
  if (!isValidUTF8(content)) return std::unexpected(DocumentExtractorError::unreadableOrEmpty());
  std::string_view text = trimWhitespaceAndNewlines(content);
  if (text.empty()) return std::unexpected(DocumentExtractorError::unreadableOrEmpty());
  return redactAndCap(text, kDocumentCharacterCap);
}

DocumentText extractPDFText(const std::filesystem::path& file) {
  auto document = pdf::PDFDocument::open(file);
  if (!document || document->pageCount() <= 0) {
    return std::unexpected(DocumentExtractorError::unreadableOrEmpty());
  }
  std::vector<std::string> sections;
  std::size_t total = 0;
  for (int index = 0; index < document->pageCount(); ++index) {
    // Page characters are counted without their markers. Once the cap is reached, later pages are
    // neither read nor recognised.
    if (total >= kDocumentCharacterCap) break;
    auto pageText = document->pageText(index);
    // A page whose text cannot be read is skipped without trying recognition.
    if (!pageText) continue;
    std::string_view text = trimWhitespaceAndNewlines(*pageText);
    std::size_t count = graphemeCount(text);
    if (count >= kMinimumPageCharacters) {
      sections.push_back(pageMarker(index, false) + std::string(text));
      total += count;
      continue;
    }
    // Beyond the first eight pages a near-empty page is left out altogether, including the few
    // characters it has.
    if (index >= kRecognisedPages) continue;
    std::string recognised = recognisePage(*document, index);
    // Recognised text replaces the page's own short text. When nothing is recognised, the page
    // adds no section and no marker.
    if (!recognised.empty()) {
      total += graphemeCount(recognised);
      sections.push_back(pageMarker(index, true) + std::move(recognised));
    }
  }
  std::string joined;
  for (const auto& section : sections) {
    if (!joined.empty()) joined += "\n\n";
    joined += section;
  }
  if (joined.empty()) return std::unexpected(DocumentExtractorError::unreadableOrEmpty());
  return redactAndCap(joined, kDocumentCharacterCap);
}

}  // namespace quorvane
