#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Quorvane/filetools/file_inspector_view.h"
#include "Quorvane/filetools/file_inspector_view_model.h"

namespace quorvane {

// One inspector window for the items of one request. Closing it cancels the model's tasks
// before `onClose` runs, so nothing reaches a closed window. The owner releases the controller
// (deleteLater) from `onClose`; the window goes with it.
class FileInspectorWindowController final : public QObject {
 public:
  using RevealHandler = FileInspectorView::RevealHandler;

  FileInspectorWindowController(std::vector<std::filesystem::path> targets,
                                std::function<void()> onClose, RevealHandler reveal = {},
                                QObject* parent = nullptr);
  ~FileInspectorWindowController() override;

  // Exactly one target that is not a folder: the window opens at the checksum size.
  static bool showsChecksums(const std::vector<std::filesystem::path>& targets);

  // Brings the window up, focused, and starts the size scan.
  void showInspector();

  FileInspectorViewModel* viewModel() const { return viewModel_; }
  FileInspectorView* view() const { return view_; }
  QWidget* window() const { return window_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void windowWillClose();

  FileInspectorViewModel* viewModel_;  // owned as a child
  std::function<void()> onClose_;
  std::unique_ptr<QWidget> window_;
  FileInspectorView* view_ = nullptr;
  bool closed_ = false;
};

}  // namespace quorvane
