#pragma once

#include <filesystem>
#include <vector>

#include "Quorvane/ui/feature_window_controller.h"
#include "Quorvane/filetools/file_inspector_view.h"
#include "Quorvane/filetools/file_inspector_view_model.h"

namespace quorvane {

// One inspector window for the items of one request. Closing it cancels the model's tasks
// before the close handler runs, so nothing reaches a closed window.
class FileInspectorWindowController final : public FeatureWindowController {
 public:
  using RevealHandler = FileInspectorView::RevealHandler;

  FileInspectorWindowController(std::vector<std::filesystem::path> targets, CloseHandler onClose,
                                RevealHandler reveal = {});
  ~FileInspectorWindowController() override;

  // Exactly one target that is not a folder: the window opens at the checksum size.
  static bool showsChecksums(const std::vector<std::filesystem::path>& targets);

  // Brings the window up, focused, and starts the size scan.
  void showInspector();

  FileInspectorViewModel* viewModel() const { return viewModel_; }
  FileInspectorView* view() const { return view_; }

 protected:
  void windowWillClose() override;

 private:
  FileInspectorViewModel* viewModel_;  // a child of the controller
  FileInspectorView* view_ = nullptr;
};

}  // namespace quorvane
