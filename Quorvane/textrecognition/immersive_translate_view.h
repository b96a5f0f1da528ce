#pragma once

#include <QFrame>
#include <QWidget>

#include <functional>
#include <vector>

#include "Quorvane/textrecognition/bilingual_text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quorvane {

class ImmersiveTranslateViewModel;

// One sentence: the source, then its translation card, a failure mark or a pending bar.
class BilingualLineRow final : public QWidget {
 public:
  explicit BilingualLineRow(const BilingualLine& line, QWidget* parent = nullptr);
  // Shows the line's new state; `animated` plays the card's entrance.
  void update(const BilingualLine& line, bool animated);
  const BilingualLine& line() const { return line_; }

 private:
  void rebuildState(bool animated);

  BilingualLine line_;
  QLabel* source_ = nullptr;
  QWidget* state_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

// The overlay's content: the optional input bar, the rows (or progress, or a message) and the
// action bar. Redraws its texts in the language of the moment on every change.
class ImmersiveTranslateView final : public QWidget {
 public:
  ImmersiveTranslateView(ImmersiveTranslateViewModel& model, std::function<void()> onAskAI,
                         std::function<void()> onClose, QWidget* parent = nullptr);

  // For tests and the window: the parts a user acts on.
  QLineEdit* inputField() const { return input_; }
  QPushButton* translateButton() const { return translateButton_; }
  QPushButton* retryButton() const { return retryButton_; }
  QPushButton* askAIButton() const { return askAIButton_; }
  QPushButton* copyBothButton() const { return copyBothButton_; }
  QPushButton* copyTranslationButton() const { return copyTranslationButton_; }
  QPushButton* closeButton() const { return closeButton_; }
  QLabel* statusLabel() const;
  QString mainAreaText() const;
  const std::vector<BilingualLineRow*>& rows() const { return rows_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildRows(bool animated);
  void updateRow(std::size_t index);
  void refresh();
  // Moves the action bar's status to `page`, fading "Copied" in and out.
  void showStatusPage(int page);
  int statusPage() const;

  ImmersiveTranslateViewModel& model_;
  std::function<void()> onAskAI_;
  QWidget* inputBar_ = nullptr;
  QFrame* inputDivider_ = nullptr;
  QLineEdit* input_ = nullptr;
  QPushButton* translateButton_ = nullptr;
  QStackedWidget* main_ = nullptr;
  QLabel* recognizingLabel_ = nullptr;
  QLabel* errorIcon_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* note_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<BilingualLineRow*> rows_;
  QStackedWidget* status_ = nullptr;
  QLabel* translatingLabel_ = nullptr;
  QLabel* copiedIcon_ = nullptr;
  QLabel* copiedLabel_ = nullptr;
  QLabel* failedIcon_ = nullptr;
  QLabel* failedLabel_ = nullptr;
  QPushButton* retryButton_ = nullptr;
  QPushButton* askAIButton_ = nullptr;
  QPushButton* copyBothButton_ = nullptr;
  QPushButton* copyTranslationButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  bool leavingCopied_ = false;
};

}  // namespace quorvane
