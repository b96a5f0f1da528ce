#include "Quorvane/filetools/file_inspector_view_model.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace quorvane {
namespace {

// Results come back through the application object, which outlives every window; the
// receiving side checks that its model still exists and was not cancelled meanwhile.
template <typename Publish>
void publishOnMainThread(Publish publish) {
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, std::move(publish), Qt::QueuedConnection);
  }
}

void startTask(std::function<void()> body) {
  QThreadPool::globalInstance()->start(std::move(body));
}

}  // namespace

FileInspectorViewModel::FileInspectorViewModel(std::vector<std::filesystem::path> targets,
                                               QObject* parent)
    : QObject(parent), targets_(std::move(targets)) {
  // The shared pool waits for its tasks when the application ends; a long scan must not
  // hold up quitting.
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &FileInspectorViewModel::cancelTasks);
  }
}

FileInspectorViewModel::~FileInspectorViewModel() { cancelTasks(); }

void FileInspectorViewModel::cancelTasks() {
  if (scanTask_) scanTask_->request_stop();
  if (hashTask_) hashTask_->request_stop();
}

void FileInspectorViewModel::startScan() {
  if (scanTask_) scanTask_->request_stop();
  isScanning_ = true;
  emit scanChanged();

  scanTask_.emplace();
  const std::stop_token stop = scanTask_->get_token();
  QPointer<FileInspectorViewModel> model(this);
  startTask([model, stop, targets = targets_] {
    FileInspectionSummary summary = summarizeInspection(targets, stop);
    if (stop.stop_requested()) return;
    publishOnMainThread([model, stop, summary = std::move(summary)]() mutable {
      if (!model || stop.stop_requested()) return;
      model->summary_ = std::move(summary);
      model->isScanning_ = false;
      emit model->scanChanged();
    });
  });
}

void FileInspectorViewModel::startHashing() {
  if (targets_.size() != 1) return;
  if (hashTask_) hashTask_->request_stop();
  isHashing_ = true;
  hashError_.reset();
  emit hashingChanged();

  hashTask_.emplace();
  const std::stop_token stop = hashTask_->get_token();
  QPointer<FileInspectorViewModel> model(this);
  startTask([model, stop, file = targets_.front()] {
    auto result = computeFileHashes(file, stop);
    if (stop.stop_requested() || (!result && result.error() == HashError::cancelled)) return;
    publishOnMainThread([model, stop, result = std::move(result)]() mutable {
      if (!model || stop.stop_requested()) return;
      if (result) {
        model->hashes_ = std::move(*result);
      } else {
        model->hashError_ = localizedDescription(result.error());
      }
      model->isHashing_ = false;
      emit model->hashingChanged();
    });
  });
}

void FileInspectorViewModel::copyValue(const QString& value, const QString& badge) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(value);
  copiedBadge_ = badge;
  emit copiedBadgeChanged();
  // Only the copy that set this badge may clear it; a later one with another text stays.
  QTimer::singleShot(kCopiedBadgeMilliseconds, this, [this, badge] {
    if (copiedBadge_ != badge) return;
    copiedBadge_.reset();
    emit copiedBadgeChanged();
  });
}

}  // namespace quorvane
