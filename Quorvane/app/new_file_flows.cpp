// New files, templates and the clipboard saved as a file: not wired in yet.
#include "Quorvane/app/app_delegate.h"

namespace quorvane {

void ZandrellAppDelegate::performNewFile(const QuorvaneAction::NewFile&) {
  logger.notice("New files are not available in this build");
}

void ZandrellAppDelegate::performCustomNewFile(const QuorvaneAction::CustomNewFile&) {
  logger.notice("New files are not available in this build");
}

void ZandrellAppDelegate::performTemplateNewFile(const QuorvaneAction::TemplateNewFile&) {
  logger.notice("New files are not available in this build");
}

void ZandrellAppDelegate::performPasteClipboardFile(const QuorvaneAction::PasteClipboardFile&) {
  logger.notice("Saving the clipboard as a file is not available in this build");
}

void ZandrellAppDelegate::onNewFileCreated(const std::filesystem::path&) {}

void ZandrellAppDelegate::onNewFileWindowClosed(const std::shared_ptr<WritableFolder>& folder,
                                                QObject* controller) {
  if (folder) folder->release();
  newFileControllers.remove(controller);
  returnToBackground();
}

}  // namespace quorvane
