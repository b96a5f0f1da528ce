// The inspector: one window per request, kept in inspectorControllers until it closes.
#include <QCoreApplication>
#include <QPointer>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/filetools/file_inspector_window.h"

namespace quorvane {

void ZandrellAppDelegate::performInspect(const std::vector<std::filesystem::path>& paths) {
  QPointer<ZandrellAppDelegate> self(this);
  auto* controller =
      new FileInspectorWindowController(paths, [self](FeatureWindowController* closed) {
        if (self) self->onInspectorClosed(closed);
      });
  inspectorControllers.append(controller);
  controller->showInspector();
}

void ZandrellAppDelegate::onInspectorClosed(QObject* controller) {
  // A large inspection leaves many small blocks behind.
  returnMemoryOnceGone(controller);
  inspectorControllers.remove(controller);
  returnToBackground();
}

}  // namespace quorvane
