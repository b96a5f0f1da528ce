#pragma once

#include <QImage>
#include <QRectF>
#include <functional>
#include <optional>
#include <string>

#include "Quorvane/app/feature_window_controller.h"

namespace quorvane {

// The bilingual translation overlay. This build shows a placeholder window in its place.
class TranslateOverlayWindowController final : public FeatureWindowController {
 public:
  using AskAIHandler = std::function<void(const std::string& text)>;

  // For a plain text; none opens the overlay with its input field.
  TranslateOverlayWindowController(std::optional<std::string> text, AskAIHandler onAskAI,
                                   CloseHandler onClose);
  // For a captured image and the screen rectangle it came from.
  TranslateOverlayWindowController(QImage image, QRectF anchorRect, AskAIHandler onAskAI,
                                   CloseHandler onClose);

  // Switches to the regular policy, places and shows the window, then translates.
  void show();

 private:
  std::optional<QRectF> anchor_;
  AskAIHandler onAskAI_;
};

}  // namespace quorvane
