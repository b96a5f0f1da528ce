// `quorvane-ocr`: the recognition helper. The application starts it when text is to be read
// (or a PDF opened) and ends it when that work has been idle for a while, so the engines, the
// libraries they need and everything they touched go back to the system with it.
#include <sys/stat.h>
#include <unistd.h>

#include "Quorvane/textrecognition/line_reading.h"
#include "platform/ocr/ocr_helper.h"
#include "platform/pdf/document_requests.h"

namespace {

using namespace quorvane;
using ocr::HelperRequest;

std::optional<HelperMessage> answer(const HelperMessage& request) {
  switch (HelperRequest(request.kind)) {
    case HelperRequest::readLines: {
      auto page = ocr::decodeImage(request.payload);
      if (!page) {
        return HelperMessage{request.kind, ocr::encodeLines(std::unexpected(ocr::EngineError{
                                               ocr::EngineErrorKind::recognitionFailed, "a picture that could not be read"}))};
      }
      return HelperMessage{request.kind, ocr::encodeLines(readLines(*page))};
    }
    case HelperRequest::warm: {
      PayloadReader in(request.payload);
      std::uint32_t english = 0, all = 0;
      if (in.get(english) && in.get(all)) warmEngines(english, all);
      return std::nullopt;
    }
    case HelperRequest::openDocument:
    case HelperRequest::pageText:
    case HelperRequest::pageSize:
    case HelperRequest::renderPage:
    case HelperRequest::closeDocument:
      return pdf::answerDocumentRequest(request);
  }
  // Asked something it does not know: an empty answer, which the asker reads as a failure.
  return HelperMessage{request.kind, {}};
}

// Started by the application with a pipe of its own at each end; anything else (a terminal,
// a file, a socket someone else could reach) is not ours to serve.
bool startedByTheApplication() {
  struct stat in {}, out {};
  return ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(in.st_mode) &&
         S_ISFIFO(out.st_mode);
}

}  // namespace

int main() {
  if (!startedByTheApplication()) {
    static constexpr char kUsage[] = "quorvane-ocr is started by quorvane when it reads text\n";
    (void)!::write(STDERR_FILENO, kUsage, sizeof kUsage - 1);
    return 2;
  }
  serveHelperRequests(STDIN_FILENO, STDOUT_FILENO, answer);
  // The end of our input: the application is done with us, or gone. Work still running is
  // nobody's any more.
  ::_exit(0);
}
