#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QVBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "Quorvane/filetools/elided_label.h"
#include "Quorvane/filetools/inspector_scan.h"


namespace quorvane {

class FileInspectorViewModel;

// One of the largest items: name, size and a bar relative to the largest. Clicking reveals it.
class InspectorItemRow final : public QAbstractButton {
 public:
  InspectorItemRow(InspectorTopItem item, QColor color, double ratio, QWidget* parent = nullptr);

  const InspectorTopItem& item() const { return item_; }
  const QColor& color() const { return color_; }
  double ratio() const { return ratio_; }
  // Width of the bar's fill for the current ratio, at least 4.
  double fillWidth() const;
  // Moves the bar to a new ratio, animated (gently when the desktop asks for less motion).
  void setRatio(double ratio);
  const QVariantAnimation& barAnimation() const { return animation_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF barRect() const;

  InspectorTopItem item_;
  QColor color_;
  double ratio_;
  double shownRatio_;
  QVariantAnimation animation_;
};

// The inspector's content: header, progress while scanning, then the single-file cards or
// the list of largest items. Follows the model's signals; every text is built in the current
// language.
class FileInspectorView final : public QWidget {
 public:
  enum class Body { nothing, scanning, singleFile, list };
  // Shows an item in the file manager; empty means the desktop's file manager.
  using RevealHandler = std::function<void(const std::filesystem::path&)>;

  FileInspectorView(FileInspectorViewModel* model, RevealHandler reveal = {},
                    QWidget* parent = nullptr);

  // Blue, teal, indigo, orange, green, purple, pink, cyan; row i takes barColors()[i % 8].
  static const std::array<QColor, 8>& barColors();

  Body body() const { return body_; }
  std::string headerSymbol() const;
  QLabel* titleLabel() const { return title_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* countsLabel() const { return counts_; }
  QLabel* pixelSizeLabel() const { return pixelSize_; }
  QLabel* badgeLabel() const { return badge_; }
  QPushButton* checksumButton() const { return checksumButton_; }
  QPushButton* copyPathButton() const { return copyPathButton_; }
  std::vector<InspectorItemRow*> rows() const;
  // The text in the list's place or below the checksum heading, when one is shown.
  QString noteText() const;

 private:
  void updateHeader();
  void updateBadge();
  void updateBody();
  void updateChecksums();
  QWidget* buildScanning();
  QWidget* buildSingleFile();
  QWidget* buildList(const FileInspectionSummary& summary);

  FileInspectorViewModel* model_;
  RevealHandler reveal_;
  Body body_ = Body::nothing;
  QLabel* symbol_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* counts_ = nullptr;
  QLabel* pixelSize_ = nullptr;
  QLabel* badge_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QPointer<QWidget> bodyWidget_;
  QPointer<QPushButton> checksumButton_;
  QPointer<QPushButton> copyPathButton_;
  QPointer<QVBoxLayout> checksumDetails_;
  QPointer<QLabel> note_;
  QPointer<QWidget> rowsHolder_;
};

}  // namespace quorvane
