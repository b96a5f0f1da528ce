#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace quorvane {

enum class DocumentExtractorErrorKind { sensitiveFileBlocked, unreadableOrEmpty };

struct DocumentExtractorError {
  DocumentExtractorErrorKind kind = DocumentExtractorErrorKind::unreadableOrEmpty;
  std::string fileName;  // sensitiveFileBlocked

  static DocumentExtractorError sensitiveFileBlocked(std::string fileName);
  static DocumentExtractorError unreadableOrEmpty();
  // In the language the preferences give when it is read.
  std::string localizedDescription() const;
  bool operator==(const DocumentExtractorError&) const = default;
};

using DocumentText = std::expected<std::string, DocumentExtractorError>;

inline constexpr std::size_t kDocumentCharacterCap = 24000;
inline constexpr const char* kDocumentTruncationMarker = "\n\n... [truncated]";

// The text of one document for an AI engine: PDF pages under page markers (near-empty pages
// among the first eight recognised from their image), any other file as UTF-8 text. Secrets
// are redacted before the text is cut to 24000 characters, so a secret cut in half never
// slips through. Only regular files are read, and at most a bounded head of a text file.
// Blocks: call it off the GUI thread.
DocumentText extractDocumentText(const std::filesystem::path& file);
DocumentText extractPDFText(const std::filesystem::path& file);

// The first `maxBytes` bytes of a regular file (fewer when it is shorter); FIFOs, devices and
// folders are refused without opening them for reading. `size` receives the file's size.
std::expected<std::string, int> readRegularFileHead(const std::filesystem::path& file,
                                                    std::size_t maxBytes,
                                                    std::size_t* size = nullptr);

// Redacts `text`, then keeps its first `cap` characters, marked when cut; none when the
// redactor could not finish (the text may still hold a secret).
std::expected<std::string, DocumentExtractorError> redactAndCap(std::string_view text,
                                                                std::size_t cap);

}  // namespace quorvane
