#pragma once

#include <QString>
#include <optional>
#include <string>

#include "Quorvane/app/feature_window_controller.h"

namespace quorvane {

// The conversation of one AI window. This build has no AI engine: a start is only logged.
class AIResultViewModel {
 public:
  void start(const std::string& system, const std::string& user,
             std::optional<std::string> imageBase64PNG);
};

// An AI result and chat window (600 x 520, at least 440 x 340). Its caller shows it.
class AIResultWindowController final : public FeatureWindowController {
 public:
  AIResultWindowController(const QString& title, CloseHandler onClose);
  AIResultViewModel& viewModel() { return viewModel_; }

 private:
  AIResultViewModel viewModel_;
};

}  // namespace quorvane
