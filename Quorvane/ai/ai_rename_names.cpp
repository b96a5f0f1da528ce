/*
 * Supplies the text work behind a batch rename: what is shown of a file, the request for names,
 * and the reading and repair of what comes back. renamePreview makes a short redacted excerpt of a
 * file, renamePrompt lists names and excerpts in one message, parseNameArray takes the names out
 * of the reply, and sanitizeProposedName fits a name to its file. Position alone links a file to
 * its name, so the order must survive from prompt to reply. The functions share no state, but the
 * previews read files and belong on a worker thread.
 */
#include "Quorvane/ai/ai_rename_names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>

#include "Quorvane/ai/document_extractor.h"
#include "Quorvane/filetools/merge_for_ai.h"
#include "Quorvane/filetools/secret_redactor.h"
#include "platform/pdf/pdf_document.h"
#include "shared/text.h"

namespace quorvane {
namespace {

// A text file longer than this gets no preview, rather than one made from a part of it.
constexpr std::size_t kPreviewFileLimit = 65536;
// A byte cap applied before the 160-character cut. Text in three-byte characters reaches it first:
// 400 / 3 leaves 133 whole characters.
constexpr std::size_t kPreviewBytes = 400;

std::string lowercased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int(text.size()))).toLower().toUTF8String(out);
  return out;
}

std::string newlinesToSpaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

// A slash would split the name into path parts on Linux; the other marks in the list are refused
// in Windows file names.
bool replacedInName(UChar32 c) {
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
    case 0: case '\r': case '\n':
      return true;
    default:
      break;
  }
  // Control and format characters (bidirectional overrides, zero-width marks) can make a name
  // read differently from what it is.
  // Line and paragraph separators break a name into lines as a line feed does.
  auto type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_UNASSIGNED ||
         type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
         u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

// A document that cannot be opened, has no pages or has no text on its first page gives an empty
// preview, and the prompt then lists its name alone.
std::string pdfPreview(const std::filesystem::path& file) {
  auto document = pdf::PDFDocument::open(file);
  if (!document || document->pageCount() <= 0) return {};
  auto text = document->pageText(0);
  if (!text) return {};
  std::string_view trimmedText = trimWhitespaceAndNewlines(*text);
  if (trimmedText.empty()) return {};
  // Redaction sees the whole page text before the cut to 220, and a result marked incomplete is
  // dropped instead of shown in part.
  auto capped = SecretRedactor::redact(trimmedText);
  if (capped.incomplete) return {};
  return newlinesToSpaces(graphemePrefix(capped.text, 220));
}

// The longest start of `bytes` that is valid UTF-8.
std::string_view validUTF8Prefix(std::string_view bytes) {
  std::int32_t i = 0;
  while (i < std::int32_t(bytes.size())) {
    std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence and makes c negative when it is malformed or cut off, so
    // the end is taken from start: "ab" followed by two bytes of a three-byte character gives
    // "ab".
    U8_NEXT(bytes.data(), i, std::int32_t(bytes.size()), c);
    if (c < 0) return bytes.substr(0, std::size_t(start));
  }
  return bytes;
}

}  // namespace

std::string pathExtension(std::string_view name) {
  // The last dot counts, so "archive.tar.gz" gives "gz".
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return std::string(name.substr(dot + 1));
}

std::string deletingPathExtension(std::string_view name) {
  auto extension = pathExtension(name);
  if (extension.empty()) return std::string(name);
  // The 1 is the dot: "archive.tar.gz" has 14 bytes, and taking off 2 and 1 leaves the 11 of
  // "archive.tar".
  return std::string(name.substr(0, name.size() - extension.size() - 1));
}

// Compares NFC forms, so an "é" stored as one code point equals an "e" with a combining accent. If
// ICU reports an error, names whose bytes differ count as different.
bool sameFileName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  auto left = nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int(a.size()))), status);
  auto right = nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int(b.size()))), status);
  return U_SUCCESS(status) && left == right;
}

std::string renamePreview(const std::filesystem::path& file) {
  // The extension is compared without case, so "Scan.PDF" takes the PDF route too.
  if (lowercased(pathExtension(file.filename().string())) == "pdf") return pdfPreview(file);
  std::size_t size = 0;
  // The one byte beyond the limit lets the length of `bytes` itself show that a file is too long,
  // whatever `size` says.
  auto bytes = readRegularFileHead(file, kPreviewFileLimit + 1, &size);
  if (!bytes || size > kPreviewFileLimit || bytes->size() > kPreviewFileLimit || looksBinary(*bytes)) {
    return {};
  }
  std::string_view head = std::string_view(*bytes).substr(0, kPreviewBytes);
  if (!isValidUTF8(head)) return {};
  // The whole (small) file is redacted before it is cut, so a secret that crosses the cut is
  // still recognised as one.
  std::string_view valid = validUTF8Prefix(*bytes);
  auto redacted = SecretRedactor::redact(valid);
  if (redacted.incomplete) return {};
  std::string_view text = redacted.text;
  // Redaction can change the length, so the cap is measured on its result. The cut may fall inside
  // a character, whose leading bytes validUTF8Prefix then drops.
  if (text.size() > kPreviewBytes) {
    text = validUTF8Prefix(text.substr(0, kPreviewBytes));
  }
  return newlinesToSpaces(graphemePrefix(text, 160));
}

// Prose or a code fence around the array is skipped by taking the span between the outer brackets.
std::vector<std::string> parseNameArray(std::string_view reply) {
  auto first = reply.find('[');
  auto last = reply.rfind(']');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return {};
  // With exceptions turned off, malformed JSON comes back as a discarded value, which gives an
  // empty list.
  auto json = nlohmann::json::parse(reply.substr(first, last - first + 1), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return {};
  std::vector<std::string> names;
  for (const auto& element : json) {
    // One element that is not a string voids the whole reply: skipping it would shift the later
    // names onto the wrong files.
    if (!element.is_string()) return {};
    names.push_back(element.get<std::string>());
  }
  return names;
}

std::string sanitizeProposedName(std::string_view proposed, std::string_view currentName,
                                 std::size_t maxNameBytes) {
  std::string_view input = trimWhitespaceAndNewlines(proposed);
  std::string cleaned;
  for (std::int32_t i = 0; i < std::int32_t(input.size());) {
    std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(input.data(), i, std::int32_t(input.size()), c);
    // A malformed byte sequence is replaced like a forbidden character, so "a/b:c.txt" becomes
    // "a-b-c.txt" and the result is valid UTF-8.
    if (c < 0 || replacedInName(c)) {
      cleaned += '-';
    } else {
      cleaned.append(input.substr(std::size_t(start), std::size_t(i - start)));
    }
  }
  std::string result = trimmed(cleaned);
  if (result.empty() || result == "." || result == "..") return std::string(currentName);
  const std::string extension = pathExtension(currentName);
  if (!currentName.starts_with('.') && result.starts_with('.')) {
    // A visible file never becomes hidden: leading dots go, and a proposal that was only the
    // extension keeps the current name.
    while (result.starts_with('.')) {
      // Trimming can bring another dot to the front, as in ". .x", hence the loop. For a name of
      // dots alone find_first_not_of returns npos, which min turns into the length, leaving an
      // empty string.
      result = trimmed(std::string_view(result).substr(std::min(result.find_first_not_of('.'), result.size())));
    }
    if (result.empty() || (!extension.empty() && lowercased(result) == lowercased(extension))) {
      return std::string(currentName);
    }
  }
  std::string stem = result;
  std::string suffix;
  // A different or absent extension is replaced by the current one: "Invoice.docx" proposed for
  // "scan.pdf" becomes "Invoice.pdf".
  if (!extension.empty() && lowercased(pathExtension(result)) != lowercased(extension)) {
    stem = deletingPathExtension(result);
    if (stem.empty()) stem = deletingPathExtension(currentName);
    suffix = "." + extension;
  } else if (!extension.empty()) {
    // The extension matches apart from case, so the proposal's own spelling stays: "Invoice.PDF"
    // for "scan.pdf" is kept as it is.
    stem = deletingPathExtension(result);
    suffix = result.substr(stem.size());
  }
  if (stem.size() + suffix.size() > maxNameBytes) {
    // Too long for the file system: the stem is shortened, the extension kept.
    if (suffix.size() >= maxNameBytes) return std::string(currentName);
    // With a limit of 255 and ".pdf", the stem gets 251 bytes. It is trimmed again because the cut
    // may leave a space at its end.
    stem = trimmed(graphemePrefixWithin(stem, maxNameBytes - suffix.size()));
    if (stem.empty()) return std::string(currentName);
  }
  return stem + suffix;
}

std::size_t fileNameLimit(const std::filesystem::path& folder) {
  // pathconf gives -1 both on an error and when there is no fixed limit; either way the default
  // applies.
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? std::size_t(limit) : kDefaultNameLimit;
}

std::string renamePrompt(const std::vector<std::string>& names,
                         const std::vector<std::string>& previews, bool chinese) {
  std::string prompt =
      "Suggest clean, concise, descriptive filenames for the following files.\n"
      "Rules:\n- ";
  prompt += chinese ? "MUST use concise, natural Simplified Chinese for filenames (e.g., "
                      "2026-12-滴滴出行电子发票-A.pdf). Do NOT translate Chinese filenames into English."
                    : "Use concise, natural English for filenames.";
  prompt +=
      "\n- Keep the original file extension unchanged.\n"
      "- If preview text contains useful metadata (date, vendor, title, amount), incorporate it "
      "concisely.\n"
      "- Avoid special characters like / \\ : * ? \" < > |.\n"
      "- Return ONLY a JSON array of strings in the exact same order, e.g. [\"name1.md\", "
      "\"name2.pdf\"].\n"
      "\n"
      "Files:";
  for (std::size_t i = 0; i < names.size(); ++i) {
    prompt += "\n" + std::to_string(i + 1) + ". current_name: " + names[i];
    // `previews` may be shorter than `names`; a file without a preview still gets its numbered
    // line, which keeps the count and order of the list.
    if (i < previews.size() && !previews[i].empty()) prompt += " | preview: " + previews[i];
  }
  return prompt;
}

}  // namespace quorvane
