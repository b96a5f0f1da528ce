#include "Quorvane/filetools/file_inspector_window.h"

#include <sys/stat.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "Quorvane/filetools/file_walk.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

QString windowTitleFor(const std::vector<std::filesystem::path>& targets) {
  if (targets.size() == 1) {
    return QString::fromStdString(localized("大小与详情", "Inspector") + " — " +
                                  lastPathComponent(targets.front()));
  }
  const std::string n = std::to_string(targets.size());
  return QString::fromStdString(
      localized("大小与详情（" + n + " 项）", "Inspector (" + n + " items)"));
}

// Centre of the screen under the mouse, keeping the window's size.
void centerOnMouseScreen(QWidget& window) {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace

bool FileInspectorWindowController::showsChecksums(
    const std::vector<std::filesystem::path>& targets) {
  if (targets.size() != 1) return false;
  struct stat st {};
  return ::lstat(targets.front().c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

FileInspectorWindowController::FileInspectorWindowController(
    std::vector<std::filesystem::path> targets, std::function<void()> onClose,
    RevealHandler reveal, QObject* parent)
    : QObject(parent),
      viewModel_(new FileInspectorViewModel(targets, this)),
      onClose_(std::move(onClose)),
      window_(std::make_unique<QWidget>()) {
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new FileInspectorView(viewModel_, std::move(reveal), window_.get());
  layout->addWidget(view_);

  window_->setWindowTitle(windowTitleFor(targets));
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  window_->resize(showsChecksums(targets) ? QSize(500, 310) : QSize(540, 480));
  window_->setMinimumSize(440, 280);
  centerOnMouseScreen(*window_);
  window_->installEventFilter(this);
}

FileInspectorWindowController::~FileInspectorWindowController() {
  viewModel_->cancelTasks();
  if (window_) window_->removeEventFilter(this);
}

void FileInspectorWindowController::showInspector() {
  centerOnMouseScreen(*window_);
  window_->show();
  window_->raise();
  window_->activateWindow();
  viewModel_->startScan();
}

bool FileInspectorWindowController::eventFilter(QObject* watched, QEvent* event) {
  // A plain window never refuses to close, so the close event is the end of the inspector.
  if (watched == window_.get() && event->type() == QEvent::Close && !closed_) windowWillClose();
  return QObject::eventFilter(watched, event);
}

void FileInspectorWindowController::windowWillClose() {
  closed_ = true;
  viewModel_->cancelTasks();
  if (onClose_) onClose_();
}

}  // namespace quorvane
