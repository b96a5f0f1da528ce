#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::pdf {

// A page rendered to 8-bit grey pixels (drawn on white), rows top first with no padding:
// width * height bytes, whatever layout the renderer used.
struct PageImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

struct PageSize {
  double width = 0;  // points
  double height = 0;
};

// One opened PDF document. It is read in the recognition helper, so this process never loads
// the PDF library; it keeps that helper running while it is open. Not thread-safe; use one per
// thread.
class PDFDocument {
 public:
  // None when the file cannot be opened as a PDF or needs a password, or the helper cannot
  // run. Only regular files are opened, so a FIFO in a document's place never blocks.
  static std::optional<PDFDocument> open(const std::filesystem::path& file);

  PDFDocument(PDFDocument&&) noexcept;
  PDFDocument& operator=(PDFDocument&&) noexcept;
  ~PDFDocument();

  int pageCount() const;
  // The page's text in UTF-8; none when the page cannot be read.
  std::optional<std::string> pageText(int index) const;
  // The page's media box.
  std::optional<PageSize> mediaBoxSize(int index) const;
  // The page scaled to fit inside width x height pixels, its aspect ratio kept.
  std::optional<PageImage> render(int index, int width, int height) const;

 private:
  struct Impl;
  explicit PDFDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::pdf
