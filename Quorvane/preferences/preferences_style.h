#pragma once

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

class QBoxLayout;

namespace quorvane {

class StableSegmentedControl;

// Sizes are the design's points: one point is one logical pixel.
QFont uiFont(double points, QFont::Weight weight = QFont::Normal);
QFont monospacedUIFont(double points, QFont::Weight weight = QFont::Normal);
// Labels' secondary and tertiary text colour, from the widget's palette.
QColor secondaryTextColor(const QWidget& widget);
QColor tertiaryTextColor(const QWidget& widget);
void setTextColor(QWidget& widget, const QColor& color);
QLabel* makeLabel(double points, QFont::Weight weight, QWidget* parent, bool secondary = false);
QWidget* makeDivider(QWidget* parent);
// A symbol of the preferences' vocabulary, drawn in `tint`, `size` points square.
QPixmap preferencesSymbol(std::string_view symbol, const QColor& tint, int size, qreal devicePixelRatio);
QIcon preferencesSymbolIcon(std::string_view symbol);

// Sets a label's text only when it changed, so a label being read never flickers.
void setLabelText(QLabel& label, const std::string& text);
void setButtonText(QAbstractButton& button, const std::string& text);
// Sets a check box without reporting the change back.
void setCheckedQuietly(QAbstractButton& box, bool checked);

// Shows or hides `widget` inside the panel animation (the card transition over the content curve,
// both chosen now, so Reduce Motion is honoured): inserted, or faded out and then hidden; at once
// when `animate` is false. `fadeOnly` for parts inside a card. `hidden` runs once the widget is
// hidden (at once when it already is), never when it is shown again before that.
void setShownAnimated(QWidget& widget, bool shown, bool animate, bool fadeOnly = false,
                      std::function<void()> hidden = {});
// Whether `widget` is to be shown, by the last setShownAnimated (its visibility before that).
bool isWantedShown(const QWidget& widget);

// A segmented control whose labels follow the language: `control` is made anew in `row` (at the
// end, `width` wide) when there is none yet or its labels differ; returns the one to use. Its
// selection is set to `selection`.
StableSegmentedControl* relabeledSegmentedControl(QBoxLayout& row, StableSegmentedControl* control,
                                                  std::vector<std::pair<QVariant, QString>> options,
                                                  int width, std::function<void(const QVariant&)> onSelect,
                                                  const QVariant& selection);

// One line of text that never wraps: cut with "…" to the width it gets, whole in its tooltip.
class ElidingLabel final : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent = nullptr);
  void setFullText(const std::string& text);
  QString fullText() const { return fullText_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  int lineHeight() const;
  QString fullText_;
};

// The titled rounded card every section is drawn in.
class SettingsSectionCard final : public QWidget {
 public:
  explicit SettingsSectionCard(QWidget* parent = nullptr);
  void setTitle(const std::string& title);
  QString title() const;
  QVBoxLayout& content() { return *content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_ = nullptr;
  QVBoxLayout* content_ = nullptr;
};

// A small spinning progress indicator.
class BusyIndicator final : public QWidget {
 public:
  explicit BusyIndicator(int size, QWidget* parent = nullptr);
  void setSpinning(bool spinning);
  bool isSpinning() const { return timer_.isActive(); }
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  int angle_ = 0;
  QTimer timer_;
};

// A button whose label keeps a steady minimum width, with an optional spinner before the
// text while it works.
class FixedWidthButton final : public QPushButton {
 public:
  FixedWidthButton(int spacing, int minimumWidth, QWidget* parent = nullptr);
  void setContent(const std::string& text, bool busy, const QIcon& icon = {});
  QString contentText() const;
  bool isBusy() const { return spinner_->isSpinning(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  int minimumWidth_;
  BusyIndicator* spinner_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
};

// A switch with a title and an optional second line under it.
class SwitchRow final : public QWidget {
 public:
  SwitchRow(double titlePoints, QFont::Weight titleWeight, bool withSubtitle, QWidget* parent = nullptr);
  void setTexts(const std::string& title, const std::string& subtitle = {});
  void setChecked(bool checked) { setCheckedQuietly(*box_, checked); }
  bool isChecked() const { return box_->isChecked(); }
  QCheckBox& box() { return *box_; }
  QString titleText() const { return title_->text(); }
  QString subtitleText() const { return subtitle_ ? subtitle_->text() : QString(); }
  std::function<void(bool)> onToggle;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCheckBox* box_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
};

}  // namespace quorvane
