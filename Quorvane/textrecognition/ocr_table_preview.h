#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QTableView>

#include <functional>
#include <string>

#include "Quorvane/ai/codex_draft.h"

class QLabel;
class QPushButton;

namespace quorvane {

class OCRResultViewModel;

// The cells of the window's table, edited in place.
class OCRTableModel final : public QAbstractTableModel {
 public:
  explicit OCRTableModel(OCRResultViewModel& model, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  std::function<void()> onEdited;

 private:
  OCRResultViewModel& model_;
};

// A grid whose open cell editor can be committed before its table is used.
class OCRTableGrid final : public QTableView {
 public:
  using QTableView::QTableView;
  void commitOpenEditor();
};

// The "Review Table" sheet: the table's cells to correct, copied as tab-separated text.
class OCRTablePreview final : public QDialog {
 public:
  using AskCodex = std::function<void(const CodexDraftMaterial::Reading&)>;
  OCRTablePreview(OCRResultViewModel& model, AskCodex onAskCodex, QWidget* parent);

  OCRTableGrid* grid() const { return grid_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* askCodexButton() const { return askCodex_; }
  QPushButton* doneButton() const { return done_; }
  QString sizeLineText() const;
  // The result of the last copy; empty when none is shown.
  QString copyFeedback() const;

  // With the table's current cells, the open editor's included.
  void copyAsTable();
  void done(int result) override;

 private:
  OCRResultViewModel& model_;
  AskCodex onAskCodex_;
  OCRTableModel* tableModel_ = nullptr;
  OCRTableGrid* grid_ = nullptr;
  QLabel* sizeLine_ = nullptr;
  QLabel* feedback_ = nullptr;
  QPushButton* askCodex_ = nullptr;
  QPushButton* done_ = nullptr;
  QPushButton* copy_ = nullptr;
};

// "No Table Detected": shown by Convert to Table when the recognition found none.
QDialog* makeNoTableNotice(QWidget* parent);

}  // namespace quorvane
