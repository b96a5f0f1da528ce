/*
 * Reads PDF files with Poppler and turns its results into plain strings, sizes and grey pixels. A
 * document is loaded once and kept; each page method creates its page anew and lets it go before
 * returning. Rendering fits the page into the wanted size and then copies the image into rows
 * without padding. Failures come back as none.
 */
#include "platform/pdf/poppler_document.h"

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
  // The error function belongs to the whole library, not to a document, so it is set once per
  // process even when several threads open files.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// The rendered pixels as grey rows, read the way the renderer says it laid them out (its
// format and its row stride), so a renderer that answers in another format than asked for
// still gives one picture of the page.
std::optional<PageImage> greyPage(const poppler::image& image) {
  const int width = image.width(), height = image.height(), stride = image.bytes_per_row();
  if (width <= 0 || height <= 0 || stride <= 0) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.const_data());
  if (!data) return std::nullopt;
  PageImage page;
  page.width = width;
  page.height = height;
  page.pixels.resize(std::size_t(width) * std::size_t(height));
  // The weights add up to 1000 and the 500 rounds to nearest, so the result stays within 0 to 255.
  // White gives 255500 / 1000 = 255, pure red (76245 + 500) / 1000 = 76.
  auto luma = [](int r, int g, int b) { return std::uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000); };
  for (int y = 0; y < height; ++y) {
    // Source rows are `stride` bytes apart, output rows `width`. With width 5 and stride 8, row 2
    // is read from byte 16 and written at byte 10.
    const std::uint8_t* row = data + std::size_t(y) * std::size_t(stride);
    std::uint8_t* out = page.pixels.data() + std::size_t(y) * std::size_t(width);
    switch (image.format()) {
      case poppler::image::format_gray8:
        // A stride shorter than the row's pixels would make the reads run into the next row and,
        // on the last one, past the image. The other formats check the same with their 3 or 4
        // bytes per pixel.
        if (stride < width) return std::nullopt;
        std::copy_n(row, width, out);
        break;
      case poppler::image::format_rgb24:
        if (stride < 3 * width) return std::nullopt;
        for (int x = 0; x < width; ++x) out[x] = luma(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        break;
      case poppler::image::format_bgr24:
        if (stride < 3 * width) return std::nullopt;
        for (int x = 0; x < width; ++x) out[x] = luma(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        break;
      case poppler::image::format_argb32: {
        // 32-bit words in native order: blue, green, red, alpha bytes on little-endian.
        if (stride < 4 * width) return std::nullopt;
        for (int x = 0; x < width; ++x) {
          std::uint32_t word;
          // Copied instead of cast, as the row need not be aligned for a 32-bit read. The shifts
          // then work on the word's value, whatever the byte order; alpha is ignored.
          std::memcpy(&word, row + 4 * x, 4);
          out[x] = luma(int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF));
        }
        break;
      }
      // Formats without a conversion here give no picture rather than a wrong one.
      default:
        return std::nullopt;
    }
  }
  return page;
}

}  // namespace

struct PopplerDocument::Impl {
  std::unique_ptr<poppler::document> document;

  // Page indexes start at 0. The caller owns the page and must let it go before the document,
  // which it is read from.
  std::unique_ptr<poppler::page> page(int index) const {
    if (index < 0 || index >= document->pages()) return nullptr;
    return std::unique_ptr<poppler::page>(document->create_page(index));
  }
};

PopplerDocument::PopplerDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PopplerDocument::PopplerDocument(PopplerDocument&&) noexcept = default;
PopplerDocument& PopplerDocument::operator=(PopplerDocument&&) noexcept = default;
PopplerDocument::~PopplerDocument() = default;

std::optional<PopplerDocument> PopplerDocument::open(const std::filesystem::path& file) {
  silencePoppler();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
  // A document that needs a password loads but stays locked, so a successful load alone is not
  // enough.
  if (!document || document->is_locked()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->document = std::move(document);
  return PopplerDocument(std::move(impl));
}

int PopplerDocument::pageCount() const { return impl_->document->pages(); }

std::optional<std::string> PopplerDocument::pageText(int index) const {
  auto page = impl_->page(index);
  if (!page) return std::nullopt;
  // Poppler returns a byte vector without a terminating zero, so the string is built from its
  // range.
  auto bytes = page->text().to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::optional<PageSize> PopplerDocument::mediaBoxSize(int index) const {
  auto page = impl_->page(index);
  if (!page) return std::nullopt;
  auto box = page->page_rect(poppler::media_box);
  return PageSize{box.width(), box.height()};
}

std::optional<PageImage> PopplerDocument::render(int index, int width, int height) const {
  auto page = impl_->page(index);
  if (!page || width <= 0 || height <= 0 || !poppler::page_renderer::can_render()) return std::nullopt;
  auto box = page->page_rect(poppler::media_box);
  if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
  // The smaller ratio makes both sides fit. A 612 x 792 point page asked for at 1000 x 1000 gets
  // min(1.634, 1.263) = 1.263 and comes out about 773 x 1000.
  double scale = std::min(width / box.width(), height / box.height());
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_paper_color(0xFFFFFFFF);
  // A point is 1/72 inch, so 72 dpi gives one pixel per point and the scale multiplies that: 1.263
  // asks for about 90.9 dpi.
  poppler::image image = renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale);
  if (!image.is_valid()) return std::nullopt;
  return greyPage(image);
}

}  // namespace quorvane::pdf
