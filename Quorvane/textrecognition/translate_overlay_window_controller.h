#pragma once

#include <QImage>
#include <QRectF>
#include <functional>
#include <optional>
#include <string>

#include "Quorvane/ui/feature_window_controller.h"
#include "Quorvane/ui/window_placement.h"

namespace quorvane {

class ImmersiveTranslateView;
class ImmersiveTranslateViewModel;

// The bilingual translation overlay: a small floating window beside the text's source that
// shows it sentence by sentence with each translation under it.
class TranslateOverlayWindowController final : public FeatureWindowController {
 public:
  using AskAIHandler = std::function<void(const std::string& text)>;

  // For a plain text; none (or an empty one) opens the overlay with its input field.
  TranslateOverlayWindowController(std::optional<std::string> text, AskAIHandler onAskAI,
                                   CloseHandler onClose);
  // For a captured image and the screen rectangle it came from (Qt global coordinates).
  TranslateOverlayWindowController(QImage image, QRectF anchorRect, AskAIHandler onAskAI,
                                   CloseHandler onClose);
  ~TranslateOverlayWindowController() override;

  // Switches to the regular policy, places and shows the window, then starts its content.
  void show();

  ImmersiveTranslateViewModel& viewModel() const { return *viewModel_; }
  ImmersiveTranslateView& view() const { return *view_; }

 protected:
  void windowWillClose() override;

 private:
  TranslateOverlayWindowController(AskAIHandler onAskAI, CloseHandler onClose);
  void resizeToContentHeight(double hint);

  ImmersiveTranslateViewModel* viewModel_ = nullptr;
  ImmersiveTranslateView* view_ = nullptr;
  std::optional<QImage> sourceImage_;
  std::optional<std::string> sourceText_;
  std::optional<QRectF> anchor_;
  AskAIHandler onAskAI_;
};

// The overlay's content height for a hint: at least 220 points, at most 68 % of the visible
// height (the cap wins when that is below 220).
double overlayContentHeight(double hint, double visibleHeight);

// The window's frame (y-up points) after a height hint: the top edge kept, then held 12 points
// inside the visible frame, the bottom line winning. None when the height changes by 12 points
// or less. `decorationHeight` is what the frame adds to the content (the title bar).
std::optional<PlacementRect> resizedOverlayFrame(const PlacementRect& frame, double decorationHeight,
                                                 double hint, const PlacementRect& visibleFrame);

}  // namespace quorvane
