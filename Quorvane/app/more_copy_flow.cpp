// The directory tree and the merge for AI, copied to the clipboard: not wired in yet.
#include "Quorvane/app/app_delegate.h"

namespace quorvane {

void ZandrellAppDelegate::performMoreCopy(MoreCopyMode mode, std::vector<std::filesystem::path>,
                                          BackgroundJob) {
  logger.notice("Copying as {} is not available in this build", Public(rawValue(mode)));
}

}  // namespace quorvane
