#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Quorvane/filetools/file_hashes.h"
#include "Quorvane/filetools/inspector_scan.h"

namespace quorvane {

// The model of one inspector window: the size scan and the checksums run as cancellable
// background tasks and publish on the main thread. A cancelled task publishes nothing.
class FileInspectorViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCopiedBadgeMilliseconds = 1500;

  explicit FileInspectorViewModel(std::vector<std::filesystem::path> targets,
                                  QObject* parent = nullptr);
  ~FileInspectorViewModel() override;

  const std::optional<FileInspectionSummary>& summary() const { return summary_; }
  bool isScanning() const { return isScanning_; }
  const std::optional<FileHashes>& hashes() const { return hashes_; }
  bool isHashing() const { return isHashing_; }
  const std::optional<std::string>& hashError() const { return hashError_; }
  const std::optional<QString>& copiedBadge() const { return copiedBadge_; }
  const std::vector<std::filesystem::path>& targets() const { return targets_; }

  // Main thread only. A new scan cancels the running one.
  void startScan();
  // Checksums of the single target; nothing with zero or several targets.
  void startHashing();
  // Puts `value` on the clipboard and shows `badge` for 1.5 s.
  void copyValue(const QString& value, const QString& badge);
  // Cancels both tasks; what they were working on is dropped.
  void cancelTasks();

  bool hasScanTask() const { return scanTask_.has_value(); }
  bool hasHashTask() const { return hashTask_.has_value(); }

 signals:
  void scanChanged();     // summary, isScanning
  void hashingChanged();  // hashes, isHashing, hashError
  void copiedBadgeChanged();

 private:
  const std::vector<std::filesystem::path> targets_;
  std::optional<FileInspectionSummary> summary_;
  bool isScanning_ = true;
  std::optional<FileHashes> hashes_;
  bool isHashing_ = false;
  std::optional<std::string> hashError_;
  std::optional<QString> copiedBadge_;
  std::optional<std::stop_source> scanTask_;
  std::optional<std::stop_source> hashTask_;
};

}  // namespace quorvane
