#include "Quorvane/textrecognition/translate_overlay_window_controller.h"

#include "Quorvane/app/activation.h"
#include "Quorvane/app/window_placement.h"
#include "shared/app_logger.h"
#include "shared/localization.h"

namespace quorvane {
namespace {
QWidget* makeWindow() {
  auto* w = makePlaceholderWindow(
      QString::fromStdString(localized("沉浸式双语翻译", "Immersive Translation")),
      QString::fromStdString(localized("此版本尚未提供翻译。", "Translation is not available in this build.")),
      QSize(500, 280));
  w->setMinimumSize(400, 220);
  return w;
}
}  // namespace

TranslateOverlayWindowController::TranslateOverlayWindowController(std::optional<std::string>,
                                                                   AskAIHandler onAskAI,
                                                                   CloseHandler onClose)
    : FeatureWindowController(makeWindow(), std::move(onClose)), onAskAI_(std::move(onAskAI)) {}

TranslateOverlayWindowController::TranslateOverlayWindowController(QImage, QRectF anchorRect,
                                                                   AskAIHandler onAskAI,
                                                                   CloseHandler onClose)
    : FeatureWindowController(makeWindow(), std::move(onClose)),
      anchor_(anchorRect),
      onAskAI_(std::move(onAskAI)) {}

void TranslateOverlayWindowController::show() {
  appLogger().notice("Translation is not available in this build");
  setActivationPolicy(ActivationPolicy::regular);
  if (anchor_) {
    positionNear(*window(), *anchor_);
  } else {
    centerOnMouseScreen(*window());
  }
  activateWindow(*window());
}

}  // namespace quorvane
