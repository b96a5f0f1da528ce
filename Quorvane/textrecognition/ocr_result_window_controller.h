#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/ui/feature_window_controller.h"
#include "Quorvane/textrecognition/ocr_result_view_model.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quorvane {

class BilingualLineRow;
class OCRTablePreview;
class PhraseLabel;
class StableSegmentedControl;

using AskCodexHandler = std::function<void(const CodexDraftMaterial::Reading&)>;

// The window's content: header, the text editor or the bilingual list, and two button rows.
class OCRResultView final : public QWidget {
 public:
  OCRResultView(OCRResultViewModel& model, AskCodexHandler onAskCodex, std::function<void()> onDismiss,
                QWidget* parent = nullptr);

  QPlainTextEdit* editor() const { return editor_; }
  PhraseLabel* countLabel() const { return count_; }
  QLabel* symbolLabel() const { return symbol_; }
  QLabel* tableBadge() const { return badge_; }
  StableSegmentedControl* modePicker() const { return picker_; }
  QLabel* statusPill() const { return status_; }
  QPushButton* convertButton() const { return convert_; }
  QPushButton* askCodexButton() const { return askCodex_; }
  QPushButton* translateButton() const { return translate_; }
  QPushButton* copyTranslationButton() const { return copyTranslation_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* closeButton() const { return close_; }
  QPushButton* copyTextButton() const { return copyText_; }
  bool showsBilingual() const;
  const std::vector<BilingualLineRow*>& rows() const { return rows_; }
  // The open table sheet or no-table notice, if any.
  QWidget* sheet() const { return sheet_; }

  // Convert to Table: the preview, or the notice when no table was found.
  void showTable();
  // Writes the text to `path`; a failure is shown in an alert.
  void exportTo(const std::filesystem::path& path);

 private:
  void refresh();
  void rebuildRows();
  void chooseExportFile();
  void copyFailed();
  void showMode(bool bilingual);
  void keepRowsInWindow();

  OCRResultViewModel& model_;
  AskCodexHandler onAskCodex_;
  QHBoxLayout* headerRow_ = nullptr;
  QHBoxLayout* firstRow_ = nullptr;
  QHBoxLayout* secondRow_ = nullptr;
  QLabel* symbol_ = nullptr;
  PhraseLabel* count_ = nullptr;
  QLabel* badge_ = nullptr;
  StableSegmentedControl* picker_ = nullptr;
  QLabel* status_ = nullptr;
  QStackedWidget* main_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<BilingualLineRow*> rows_;
  QPushButton* convert_ = nullptr;
  QPushButton* askCodex_ = nullptr;
  QPushButton* translate_ = nullptr;
  QPushButton* copyTranslation_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* copyText_ = nullptr;
  QPointer<QWidget> sheet_;
  bool statusShown_ = false;
};

// One OCR result window. The owner keeps the controller until it reports the window closed.
class OCRResultWindowController final : public FeatureWindowController {
 public:
  struct Inputs {
    std::string title;
    std::string text;
    std::optional<OCRTable> table;
    bool allowsTable = false;
    bool autoCopied = false;
  };
  OCRResultWindowController(Inputs inputs, AskCodexHandler onAskCodex, CloseHandler onClose,
                            OCRResultViewModel::Services services = OCRResultViewModel::defaultServices());

  OCRResultViewModel& viewModel() const { return *model_; }
  // Called once as the window closes, before the owner hears of it (work for the window stops).
  std::function<void()> onWillClose;
  OCRResultView& view() const { return *view_; }

 protected:
  // The window's translation ends with it; late answers are dropped.
  void windowWillClose() override;

 private:
  OCRResultViewModel* model_ = nullptr;  // a child of the controller: outlives the view
  OCRResultView* view_ = nullptr;
};

}  // namespace quorvane
