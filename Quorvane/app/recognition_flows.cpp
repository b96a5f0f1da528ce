// Text recognition of image files and captures: not wired in yet.
#include "Quorvane/app/app_delegate.h"

namespace quorvane {

void ZandrellAppDelegate::recognizeImages(const std::vector<std::filesystem::path>&) {
  logger.notice("Text recognition is not available in this build");
}

void ZandrellAppDelegate::recognizeCapturedImage(const QImage&) {
  logger.notice("Text recognition is not available in this build");
  returnToBackground();
}

}  // namespace quorvane
