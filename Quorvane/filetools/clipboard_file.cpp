/*
 * Turns clipboard content into one new file in a folder. ClipboardSnapshot::of first copies the
 * offered data into plain strings, so saveClipboardAsFile needs no access to the clipboard. Saving
 * tries images before text; TIFF and other image types are re-encoded as PNG, and text gets its
 * name and extension from what it looks like. An image that does not decode is passed over for the
 * next candidate, whereas a failure to create the file ends the attempt.
 */
#include "Quorvane/filetools/clipboard_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <array>
#include <nlohmann/json.hpp>

#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> formatBytes(const QMimeData* data, const QString& mime) {
  // data() returns an empty array for a missing type too, so this check is what keeps "not
  // offered" apart from "offered but empty".
  if (!data->hasFormat(mime)) return std::nullopt;
  const QByteArray bytes = data->data(mime);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Image bytes of a type Qt reads, as PNG; nothing when they do not decode.
std::optional<std::string> decodedAsPNG(const std::string& bytes, const char* format) {
  // With a null format Qt works out the type from the bytes themselves. fromRawData does not copy,
  // so the bytes must stay alive until decoding ends, as they do within this call.
  const QImage image = QImage::fromData(
      QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), format);
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image) || png.isEmpty()) return std::nullopt;
  return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

std::string_view trimBlanksAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool looksLikeJSON(std::string_view t) {
  // Bare values such as 42 or true are valid JSON as well; asking for an object or array keeps
  // them plain text and spares most text a parse.
  const bool wrapped = (t.starts_with('{') && t.ends_with('}')) ||
                       (t.starts_with('[') && t.ends_with(']'));
  if (!wrapped) return false;
  // The false turns exceptions off, so a failed parse yields a discarded value instead of
  // throwing.
  return !nlohmann::json::parse(t, nullptr, false).is_discarded();
}

// The first 13 non-empty lines: 12 splits at line feeds, the rest of the text is the 13th.
bool looksLikeMarkdown(std::string_view t) {
  constexpr std::array<std::string_view, 6> markers{"# ", "## ", "### ", "```", "- [ ] ", "- [x] "};
  constexpr int maxSplits = 12;
  int splits = 0;
  auto isMarkdownLine = [&](std::string_view piece) {
    piece = trimBlanksAndTabs(piece);
    for (std::string_view marker : markers) {
      if (piece.starts_with(marker)) return true;
    }
    return false;
  };
  std::size_t start = 0;
  while (start < t.size()) {
    // The remainder is tested as one piece, so only its beginning counts and a marker on the 14th
    // non-empty line is not found.
    if (splits == maxSplits) return isMarkdownLine(t.substr(start));
    const std::size_t at = t.find('\n', start);
    const std::size_t end = at == std::string_view::npos ? t.size() : at;
    // Empty lines use up no split, but a line holding only blanks does, as it is trimmed later.
    if (end > start) {
      if (isMarkdownLine(t.substr(start, end - start))) return true;
      ++splits;
    }
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return false;
}

}  // namespace

std::string localizedDescription(ClipboardFileError) {
  return localized("剪贴板中没有可保存的图片或文本内容。",
                   "Clipboard does not contain supported image or text data.");
}

std::string localizedDescription(const ClipboardSaveError& error) {
  return std::visit([](const auto& e) { return localizedDescription(e); }, error);
}

ClipboardSnapshot ClipboardSnapshot::of(const QMimeData* data) {
  ClipboardSnapshot snapshot;
  if (!data) return snapshot;
  const QString png = QStringLiteral("image/png");
  const QString tiff = QStringLiteral("image/tiff");
  snapshot.png = formatBytes(data, png);
  snapshot.tiff = formatBytes(data, tiff);
  if (data->hasText()) snapshot.text = data->text().toStdString();
  // Each type read costs a transfer from the owner, so only when PNG is not there. The bytes
  // decide whether Qt can read them: programs name their types loosely (image/jpg, image/x-bmp).
  if (!snapshot.png || snapshot.png->empty()) {
    for (const QString& format : data->formats()) {
      // PNG and TIFF were already read above, so asking for them again would only repeat the
      // transfer.
      if (format == png || format == tiff || !format.startsWith(QStringLiteral("image/"))) continue;
      if (auto bytes = formatBytes(data, format)) {
        snapshot.images.emplace_back(format.toStdString(), std::move(*bytes));
      }
    }
  }
  return snapshot;
}

std::pair<std::string, std::string> classifyClipboardText(std::string_view text) {
  const std::string_view t = trimWhitespaceAndNewlines(text);
  if (looksLikeJSON(t)) return {localized("剪贴板数据", "Clipboard Data"), "json"};
  if (looksLikeMarkdown(t)) return {localized("剪贴板笔记", "Clipboard Note"), "md"};
  return {localized("剪贴板文本", "Clipboard Text"), "txt"};
}

std::expected<fs::path, ClipboardSaveError> saveClipboardAsFile(const ClipboardSnapshot& clipboard,
                                                                const fs::path& directory) {
  auto create = [&](std::string_view base, std::string_view ext,
                    std::string_view bytes) -> std::expected<fs::path, ClipboardSaveError> {
    auto created = createUniqueFile(base, ext, bytes, directory);
    // Wrapped anew so that the error type of createUniqueFile converts to the ClipboardSaveError
    // variant.
    if (!created) return std::unexpected(created.error());
    return *created;
  };
  const std::string imageBase = localized("剪贴板图片", "Clipboard Image");
  // PNG bytes are passed on as they are, with no decoding check, so any non-empty PNG data wins
  // over the other types.
  if (clipboard.png && !clipboard.png->empty()) return create(imageBase, "png", *clipboard.png);
  if (clipboard.tiff) {
    if (auto png = decodedAsPNG(*clipboard.tiff, "TIFF")) return create(imageBase, "png", *png);
  }
  for (const auto& image : clipboard.images) {
    if (auto png = decodedAsPNG(image.second, nullptr)) return create(imageBase, "png", *png);
  }
  if (clipboard.text && !clipboard.text->empty()) {
    const auto [base, ext] = classifyClipboardText(*clipboard.text);
    // The text goes out untrimmed; trimming serves only to classify it.
    return create(base, ext, *clipboard.text);
  }
  return std::unexpected(ClipboardFileError::emptyOrUnsupported);
}

}  // namespace quorvane
