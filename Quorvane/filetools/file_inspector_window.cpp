/*
 * Builds an inspector window around one model and one view, and ties the model's background work
 * to the window's life. Construction only titles, sizes and places the window; no scan runs until
 * showInspector is called. Closing the window and destroying the controller both cancel the tasks,
 * so either may come first.
 */
#include "Quorvane/filetools/file_inspector_window.h"

#include <sys/stat.h>

#include <QVBoxLayout>

#include "Quorvane/ui/activation.h"
#include "Quorvane/ui/window_placement.h"
#include "Quorvane/filetools/file_walk.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

// A single target is titled by its last path component, so "/a/b/" shows "b"; any other number,
// zero included, shows the count.
QString windowTitleFor(const std::vector<std::filesystem::path>& targets) {
  if (targets.size() == 1) {
    return QString::fromStdString(localized("大小与详情", "Inspector") + " — " +
                                  lastPathComponent(targets.front()));
  }
  const std::string n = std::to_string(targets.size());
  return QString::fromStdString(
      localized("大小与详情（" + n + " 项）", "Inspector (" + n + " items)"));
}

}  // namespace

bool FileInspectorWindowController::showsChecksums(
    const std::vector<std::filesystem::path>& targets) {
  if (targets.size() != 1) return false;
  struct stat st {};
  // lstat does not follow links, so a link to a folder passes as a non-folder, and so does a path
  // that cannot be read.
  return ::lstat(targets.front().c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

FileInspectorWindowController::FileInspectorWindowController(
    std::vector<std::filesystem::path> targets, CloseHandler onClose, RevealHandler reveal)
    : FeatureWindowController(new QWidget(nullptr, Qt::Window), std::move(onClose)),
      viewModel_(new FileInspectorViewModel(targets, this)) {
  QWidget& w = *window();
  auto* layout = new QVBoxLayout(&w);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new FileInspectorView(viewModel_, std::move(reveal), &w);
  layout->addWidget(view_);

  w.setWindowTitle(windowTitleFor(targets));
  // Titled, closable and minimisable; resizable from its edges, but a maximised inspector
  // only stretches its few rows.
  w.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  w.resize(showsChecksums(targets) ? QSize(500, 310) : QSize(540, 480));
  w.setMinimumSize(440, 280);
  centerOnMouseScreen(w);
}

// The model is a QObject child, deleted only after this body has run, so the pointer is still
// valid here.
FileInspectorWindowController::~FileInspectorWindowController() { viewModel_->cancelTasks(); }

void FileInspectorWindowController::showInspector() {
  setActivationPolicy(ActivationPolicy::regular);
  centerOnMouseScreen(*window());
  activateWindow(*window());
  viewModel_->startScan();
}

void FileInspectorWindowController::windowWillClose() { viewModel_->cancelTasks(); }

}  // namespace quorvane
