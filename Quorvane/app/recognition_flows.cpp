// Text recognition of image files and captures, and the Codex hand-off: not wired in yet.
#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/app/app_delegate.h"

namespace quorvane {

void ZandrellAppDelegate::recognizeImages(const std::vector<std::filesystem::path>&) {
  logger.notice("Text recognition is not available in this build");
}

void ZandrellAppDelegate::askCodex(const CodexDraftMaterial&) {
  logger.notice("The Codex hand-off is not available in this build");
}

}  // namespace quorvane
