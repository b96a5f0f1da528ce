#include "Quorvane/ai/ai_result_window_controller.h"

#include "shared/app_logger.h"
#include "shared/localization.h"

namespace quorvane {

void AIResultViewModel::start(const std::string&, const std::string&, std::optional<std::string>) {
  appLogger().notice("The AI engine is not available in this build");
}

AIResultWindowController::AIResultWindowController(const QString& title, CloseHandler onClose)
    : FeatureWindowController(
          makePlaceholderWindow(title,
                                QString::fromStdString(localized("此版本尚未提供 AI 引擎。",
                                                                 "The AI engine is not available in this build.")),
                                QSize(600, 520)),
          std::move(onClose)) {
  window()->setMinimumSize(440, 340);
}

}  // namespace quorvane
