#include "Quorvane/ai/ai_rename_window_controller.h"

#include <algorithm>

#include "Quorvane/app/activation.h"
#include "Quorvane/app/window_placement.h"
#include "shared/app_logger.h"
#include "shared/localization.h"

namespace quorvane {

AIRenameWindowController::AIRenameWindowController(std::vector<std::filesystem::path> urls,
                                                   CloseHandler onClose)
    : FeatureWindowController(
          makePlaceholderWindow(
              QString::fromStdString(localized("AI 智能重命名预览", "AI Batch Rename Preview")),
              QString::fromStdString(localized("此版本尚未提供 AI 引擎。",
                                               "The AI engine is not available in this build.")),
              QSize(660, std::clamp(44 * int(urls.size()) + 160, 320, 540))),
          std::move(onClose)),
      urls_(std::move(urls)) {
  window()->setMinimumSize(580, 300);
}

void AIRenameWindowController::show() {
  appLogger().notice("The AI engine is not available in this build");
  setActivationPolicy(ActivationPolicy::regular);
  centerOnMouseScreen(*window());
  activateWindow(*window());
}

}  // namespace quorvane
