/*
 * Gives this process a PDF document whose reading happens in the helper process. Opening picks an
 * id, sends it with the path and keeps the page count and a hold on the helper that answered; page
 * methods send the id and a page index and decode what comes back. Destroying the document posts
 * the closing request.
 */
#include "platform/pdf/pdf_document.h"

#include <sys/stat.h>

#include <atomic>

#include "platform/ocr/ocr_helper.h"

namespace quorvane::pdf {
namespace {

using ocr::HelperRequest;

// Ours for the life of this process, so a helper started later never takes one for a
// document it does not have.
std::atomic<std::uint64_t> nextDocument{1};

}  // namespace

struct PDFDocument::Impl {
  std::uint64_t id = 0;
  int pages = 0;
  HelperProcess::Hold hold;

  ~Impl() {
    // Goes to the helper that opened the document, not to whichever runs now, and waits for no
    // answer. The hold is a member, so it is let go after this body, once the request has been
    // written.
    ocr::recognitionHelper().postTo(hold, std::uint32_t(HelperRequest::closeDocument),
                                    PayloadWriter().put(id).take());
  }

  // Asks about page `index`; the answer's bytes after its "there is one" mark.
  std::optional<std::string> ask(HelperRequest request, int index, PayloadWriter more = {}) const {
    // The order must match what answerDocumentRequest reads: id, index, then for renderPage the
    // width and height.
    const std::string extra = more.take();
    const std::string payload = PayloadWriter().put(id).put(std::int32_t(index)).take() + extra;
    // If the helper that opened the document has ended, this may reach a new one. That one does
    // not know the id, so its mark is 0 and the result is none.
    auto answer = ocr::recognitionHelper().call(std::uint32_t(request), payload);
    if (!answer || answer->kind != std::uint32_t(request) || answer->payload.empty() || answer->payload[0] != 1) {
      return std::nullopt;
    }
    return answer->payload.substr(1);
  }
};

PDFDocument::PDFDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
// Assigning over an open document destroys its Impl, which closes it in the helper. A moved-from
// document has no Impl and may only be assigned to or destroyed.
PDFDocument& PDFDocument::operator=(PDFDocument&&) noexcept = default;
PDFDocument::~PDFDocument() = default;

std::optional<PDFDocument> PDFDocument::open(const std::filesystem::path& file) {
  // Nothing to start a helper for.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const std::uint64_t id = nextDocument++;
  const std::string payload = PayloadWriter().put(id).take() + file.native();
  auto answer = ocr::recognitionHelper().callAndHold(std::uint32_t(HelperRequest::openDocument), payload);
  if (!answer || answer->first.kind != std::uint32_t(HelperRequest::openDocument)) return std::nullopt;
  PayloadReader in(answer->first.payload);
  std::int32_t pages = -1;
  // The helper answers -1 when it could not open the file. Returning here drops the hold, and as
  // no Impl exists yet, no closing request is sent.
  if (!in.get(pages) || pages < 0) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->id = id;
  impl->pages = pages;
  impl->hold = std::move(answer->second);
  return PDFDocument(std::move(impl));
}

int PDFDocument::pageCount() const { return impl_->pages; }

std::optional<std::string> PDFDocument::pageText(int index) const {
  auto answer = impl_->ask(HelperRequest::pageText, index);
  if (!answer) return std::nullopt;
  std::string text;
  if (!PayloadReader(*answer).getString(text)) return std::nullopt;
  return text;
}

std::optional<PageSize> PDFDocument::mediaBoxSize(int index) const {
  auto answer = impl_->ask(HelperRequest::pageSize, index);
  if (!answer) return std::nullopt;
  PayloadReader in(*answer);
  PageSize size;
  if (!in.get(size.width) || !in.get(size.height)) return std::nullopt;
  return size;
}

std::optional<PageImage> PDFDocument::render(int index, int width, int height) const {
  if (width <= 0 || height <= 0) return std::nullopt;
  PayloadWriter more;
  more.put(std::int32_t(width)).put(std::int32_t(height));
  auto answer = impl_->ask(HelperRequest::renderPage, index, std::move(more));
  if (!answer) return std::nullopt;
  auto image = ocr::decodeImage(*answer);
  if (!image) return std::nullopt;
  return PageImage{image->width, image->height, std::move(image->pixels)};
}

}  // namespace quorvane::pdf
