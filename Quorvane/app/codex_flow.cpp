// The Codex hand-off of files, captures and recognised text: not wired in yet.
#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/app/app_delegate.h"

namespace quorvane {

void ZandrellAppDelegate::askCodex(const CodexDraftMaterial&) {
  logger.notice("The Codex hand-off is not available in this build");
}

}  // namespace quorvane
