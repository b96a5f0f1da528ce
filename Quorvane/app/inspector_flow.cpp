// The inspector window: not wired in yet.
#include "Quorvane/app/app_delegate.h"

namespace quorvane {

void ZandrellAppDelegate::performInspect(const std::vector<std::filesystem::path>&) {
  logger.notice("The inspector is not available in this build");
}

void ZandrellAppDelegate::onInspectorClosed(QObject* controller) {
  inspectorControllers.remove(controller);
  returnToBackground();
}

}  // namespace quorvane
