#include "platform/pdf/pdf_document.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace quorvane::pdf {
namespace {

// Poppler reports damaged files on stderr; the callers report failures themselves.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

struct PDFDocument::Impl {
  std::unique_ptr<poppler::document> document;

  std::unique_ptr<poppler::page> page(int index) const {
    if (index < 0 || index >= document->pages()) return nullptr;
    return std::unique_ptr<poppler::page>(document->create_page(index));
  }
};

PDFDocument::PDFDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
PDFDocument& PDFDocument::operator=(PDFDocument&&) noexcept = default;
PDFDocument::~PDFDocument() = default;

std::optional<PDFDocument> PDFDocument::open(const std::filesystem::path& file) {
  silencePoppler();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
  if (!document || document->is_locked()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->document = std::move(document);
  return PDFDocument(std::move(impl));
}

int PDFDocument::pageCount() const { return impl_->document->pages(); }

std::optional<std::string> PDFDocument::pageText(int index) const {
  auto page = impl_->page(index);
  if (!page) return std::nullopt;
  auto bytes = page->text().to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::optional<PageSize> PDFDocument::mediaBoxSize(int index) const {
  auto page = impl_->page(index);
  if (!page) return std::nullopt;
  auto box = page->page_rect(poppler::media_box);
  return PageSize{box.width(), box.height()};
}

std::optional<PageImage> PDFDocument::render(int index, int width, int height) const {
  auto page = impl_->page(index);
  if (!page || width <= 0 || height <= 0 || !poppler::page_renderer::can_render()) return std::nullopt;
  auto box = page->page_rect(poppler::media_box);
  if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
  double scale = std::min(width / box.width(), height / box.height());
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image image = renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale);
  if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  PageImage result;
  result.width = image.width();
  result.height = image.height();
  result.bytesPerRow = image.bytes_per_row();
  const char* data = image.const_data();
  result.pixels.assign(data, data + std::size_t(result.bytesPerRow) * std::size_t(result.height));
  return result;
}

}  // namespace quorvane::pdf
