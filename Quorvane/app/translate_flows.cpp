// Translation of a text, the selection or a captured image in the bilingual overlay.
#include <QPointer>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/hotkeys/selected_text.h"
#include "Quorvane/textrecognition/translate_overlay_window_controller.h"

namespace quorvane {

namespace {

// Opens one overlay: its Ask AI explains the text, its closing takes it off the delegate's list.
template <typename... Source>
void openOverlay(ZandrellAppDelegate& delegate, Source&&... source) {
  delegate.makeRoomForWindow(delegate.translateControllers, "translation");
  QPointer<ZandrellAppDelegate> self(&delegate);
  auto* controller = new TranslateOverlayWindowController(
      std::forward<Source>(source)...,
      [self](const std::string& asked) {
        if (self) self->explainText(asked);
      },
      [self](FeatureWindowController* c) {
        if (!self) return;
        returnMemoryOnceGone(c);
        self->removeClosedController(c, self->translateControllers);
      });
  delegate.translateControllers.append(controller);
  controller->show();
}

}  // namespace

void ZandrellAppDelegate::showTranslateOverlay(std::optional<std::string> text) {
  openOverlay(*this, std::move(text));
}

void ZandrellAppDelegate::showTranslateOverlay(const QImage& image, const QRectF& anchorRect) {
  openOverlay(*this, QImage(image), QRectF(anchorRect));
}

void ZandrellAppDelegate::runSelectionTranslation() {
  QPointer<ZandrellAppDelegate> self(this);
  readSelectedText(this, [self](std::optional<std::string> text) {
    if (self) self->showTranslateOverlay(std::move(text));
  });
}

}  // namespace quorvane
