#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/pdf/pdf_document.h"

namespace quorvane::pdf {

// A PDF opened with Poppler, in the process that reads it (the recognition helper). Not
// thread-safe; use one per thread.
class PopplerDocument {
 public:
  // None when the file cannot be opened as a PDF or needs a password. Only regular files are
  // opened, so a FIFO in a document's place never blocks.
  static std::optional<PopplerDocument> open(const std::filesystem::path& file);

  PopplerDocument(PopplerDocument&&) noexcept;
  PopplerDocument& operator=(PopplerDocument&&) noexcept;
  ~PopplerDocument();

  int pageCount() const;
  std::optional<std::string> pageText(int index) const;
  std::optional<PageSize> mediaBoxSize(int index) const;
  std::optional<PageImage> render(int index, int width, int height) const;

 private:
  struct Impl;
  explicit PopplerDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::pdf
