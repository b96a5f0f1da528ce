#pragma once

#include <filesystem>
#include <vector>

#include "Quorvane/app/feature_window_controller.h"

namespace quorvane {

// The AI batch-rename preview. This build shows a placeholder window in its place.
class AIRenameWindowController final : public FeatureWindowController {
 public:
  AIRenameWindowController(std::vector<std::filesystem::path> urls, CloseHandler onClose);
  // Switches to the regular policy, centres and shows the window, then asks for names.
  void show();

 private:
  std::vector<std::filesystem::path> urls_;
};

}  // namespace quorvane
