#pragma once

#include <QObject>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Quorvane/ai/ai_request.h"
#include "Quorvane/ui/feature_window_controller.h"

namespace quorvane {

struct AIRenameCandidate {
  std::string id;
  std::filesystem::path originalURL;
  std::string proposedName;
  bool selected = true;
  std::string status;
  // The status says the rename did not happen (the target exists, the move failed).
  bool statusIsFailure = false;
};

// Proposed names for files selected in Files, on the GUI thread. Sensitive files never reach
// the engine; nothing is renamed until applySelected, and nothing is ever overwritten.
class AIRenameViewModel : public QObject {
  Q_OBJECT

 public:
  explicit AIRenameViewModel(std::vector<std::filesystem::path> urls,
                             AIEngineHooks hooks = AIEngineHooks::standard(),
                             QObject* parent = nullptr);
  ~AIRenameViewModel() override;

  const std::vector<AIRenameCandidate>& candidates() const { return candidates_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  int blockedSecretsCount() const { return blockedSecretsCount_; }
  const std::vector<std::filesystem::path>& sourceURLs() const { return sourceURLs_; }

  void setProposedName(std::size_t row, std::string name);
  void setSelected(std::size_t row, bool selected);
  bool canApply() const;

  // Leaves out sensitive files, reads previews and asks for names (previews are read on the
  // request's worker thread).
  void start();
  // Stops the request; its reply is dropped.
  void cancel();
  // Renames the selected rows in order; returns how many files were renamed.
  int applySelected();

 signals:
  // Rows, loading state, error or notice changed.
  void changed();
  // A row's status or selection changed.
  void rowChanged(int row);

 private:
  std::vector<std::filesystem::path> sourceURLs_;
  AIEngineHooks hooks_;
  std::vector<AIRenameCandidate> candidates_;
  bool isLoading_ = true;
  std::optional<std::string> errorMessage_;
  int blockedSecretsCount_ = 0;
  std::optional<AIRequest> request_;
};

// The batch-rename preview: 660 wide, 44 points per file plus 160, between 320 and 540 high.
// Closing it cancels its request.
class AIRenameWindowController final : public FeatureWindowController {
 public:
  AIRenameWindowController(std::vector<std::filesystem::path> urls, CloseHandler onClose,
                           AIEngineHooks hooks = AIEngineHooks::standard());
  AIRenameViewModel& viewModel() { return *viewModel_; }
  // Switches to the regular policy, centres and shows the window, then asks for names.
  void show();

 protected:
  void windowWillClose() override;

 private:
  AIRenameViewModel* viewModel_;
};

}  // namespace quorvane
