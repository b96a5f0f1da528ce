// Translation of a text, the selection or a captured image in the bilingual overlay.
#include <QPointer>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/hotkeys/selected_text.h"
#include "Quorvane/textrecognition/translate_overlay_window_controller.h"

namespace quorvane {

void ZandrellAppDelegate::showTranslateOverlay(std::optional<std::string> text) {
  QPointer<ZandrellAppDelegate> self(this);
  auto* controller = new TranslateOverlayWindowController(
      std::move(text),
      [self](const std::string& asked) {
        if (self) self->explainText(asked);
      },
      [self](FeatureWindowController* c) {
        if (self) self->removeClosedController(c, self->translateControllers);
      });
  translateControllers.append(controller);
  controller->show();
}

void ZandrellAppDelegate::showTranslateOverlay(const QImage& image, const QRectF& anchorRect) {
  QPointer<ZandrellAppDelegate> self(this);
  auto* controller = new TranslateOverlayWindowController(
      image, anchorRect,
      [self](const std::string& asked) {
        if (self) self->explainText(asked);
      },
      [self](FeatureWindowController* c) {
        if (self) self->removeClosedController(c, self->translateControllers);
      });
  translateControllers.append(controller);
  controller->show();
}

void ZandrellAppDelegate::runSelectionTranslation() {
  QPointer<ZandrellAppDelegate> self(this);
  readSelectedText(this, [self](std::optional<std::string> text) {
    if (self) self->showTranslateOverlay(std::move(text));
  });
}

}  // namespace quorvane
