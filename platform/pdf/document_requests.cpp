/*
 * Serves PDF documents to another process: takes one decoded message, acts on a table of opened
 * documents and encodes the answer. A payload starts with the document's id; opening stores a
 * document under it, page requests look it up and closing removes it. One lock covers the table
 * and each document has its own, so slow work on one does not hold up the others.
 */
#include "platform/pdf/document_requests.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/ocr/ocr_helper.h"
#include "platform/pdf/poppler_document.h"

namespace quorvane::pdf {
namespace {

using ocr::HelperRequest;

struct OpenDocument {
  explicit OpenDocument(PopplerDocument opened) : document(std::move(opened)) {}
  std::mutex lock;  // one request at a time reads it
  PopplerDocument document;
};

std::mutex documentsLock;
std::map<std::uint64_t, std::shared_ptr<OpenDocument>> documents;

std::shared_ptr<OpenDocument> find(std::uint64_t id) {
  std::lock_guard guard(documentsLock);
  auto found = documents.find(id);
  return found == documents.end() ? nullptr : found->second;
}

HelperMessage answer(HelperRequest request, std::string payload) {
  return {std::uint32_t(request), std::move(payload)};
}

}  // namespace

std::optional<HelperMessage> answerDocumentRequest(const HelperMessage& request) {
  const auto kind = HelperRequest(request.kind);
  PayloadReader in(request.payload);
  std::uint64_t id = 0;
  in.get(id);
  if (kind == HelperRequest::openDocument) {
    std::string_view path;
    in.getBytes(in.left(), path);
    // Opened before documentsLock is taken, so a slow file does not block requests about other
    // documents. The path has no length in front: it is whatever follows the id.
    auto opened = in.ok() ? PopplerDocument::open(std::filesystem::path(std::string(path))) : std::nullopt;
    if (!opened) return answer(kind, PayloadWriter().put(std::int32_t(-1)).take());
    const std::int32_t pages = opened->pageCount();
    {
      std::lock_guard guard(documentsLock);
      documents[id] = std::make_shared<OpenDocument>(std::move(*opened));
    }
    return answer(kind, PayloadWriter().put(pages).take());
  }
  if (kind == HelperRequest::closeDocument) {
    std::lock_guard guard(documentsLock);
    // Drops the table's share. A page request that already got the document from find() keeps it
    // alive until that request is done.
    documents.erase(id);
    return std::nullopt;
  }
  // A page: the answer starts with 1 when there is one.
  const std::string none(1, '\0');
  std::int32_t index = -1;
  auto open = find(id);
  if (!in.get(index) || !open) return answer(kind, none);
  // Declared after `open`, so it unlocks before the last share of the document, and the mutex in
  // it, can go.
  std::lock_guard guard(open->lock);
  switch (kind) {
    case HelperRequest::pageText: {
      auto text = open->document.pageText(index);
      if (!text) return answer(kind, none);
      return answer(kind, PayloadWriter().put(std::uint8_t(1)).putString(*text).take());
    }
    case HelperRequest::pageSize: {
      auto size = open->document.mediaBoxSize(index);
      if (!size) return answer(kind, none);
      return answer(kind, PayloadWriter().put(std::uint8_t(1)).put(size->width).put(size->height).take());
    }
    case HelperRequest::renderPage: {
      std::int32_t width = 0, height = 0;
      if (!in.get(width) || !in.get(height)) return answer(kind, none);
      auto image = open->document.render(index, width, height);
      if (!image) return answer(kind, none);
      std::string payload = PayloadWriter()
                                .put(std::uint8_t(1))
                                .put(std::int32_t(image->width))
                                .put(std::int32_t(image->height))
                                .take();
      // The pixels follow without a length, as width and height already give it: a 2 by 3 image
      // adds 6 bytes.
      payload.append(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size());
      return answer(kind, std::move(payload));
    }
    default:
      return answer(kind, none);
  }
}

}  // namespace quorvane::pdf
