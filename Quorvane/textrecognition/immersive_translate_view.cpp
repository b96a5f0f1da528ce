/*
 * Draws the bilingual translation overlay and keeps it in step with its view model. The
 * constructor builds the fixed widgets once and connects both directions: clicks and typing go to
 * the model or to the two callbacks, and the model's signals come back as a rebuild of the rows,
 * an update of one row or a plain refresh. The row paths also end in refresh(), which pulls the
 * model's current state rather than receiving it, so repeated calls do no harm. Two stacked
 * widgets show one page at a time, and their page numbers depend on the order in which the
 * constructor adds them.
 */
#include "Quorvane/textrecognition/immersive_translate_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Quorvane/ui/app_preferences.h"
#include "Quorvane/ui/card_transition.h"
#include "Quorvane/ui/fade.h"
#include "Quorvane/ui/motion_curves.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/textrecognition/immersive_translate_view_model.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

// The length is passed along, so the text need not end in a null byte and may contain one.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QString tr2(std::string_view zh, std::string_view en) { return qs(localized(zh, en)); }

// Pixel sizes are whole numbers, so halves round up: 13.5 becomes 14 and 11.5 becomes 12.
QFont sizedFont(const QWidget& w, double pixels, QFont::Weight weight = QFont::Normal) {
  QFont f = w.font();
  f.setPixelSize(int(pixels + 0.5));
  f.setWeight(weight);
  return f;
}

QColor accent(const QWidget& w) { return w.palette().color(QPalette::Highlight); }

void setSecondary(QLabel& label) { label.setForegroundRole(QPalette::PlaceholderText); }

// Works on a copy of the label's own palette, so its other colour roles stay as they were.
void setTextColor(QLabel& label, const QColor& color) {
  QPalette p = label.palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  label.setPalette(p);
}

// The pixmap is tinted once, at the parent's current pixel ratio (1.0 without a parent); a later
// change of colour or screen does not redraw it.
QLabel* symbolLabel(std::string_view symbol, const QColor& tint, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(tintedSymbol(symbol, tint, size, parent ? parent->devicePixelRatioF() : 1.0));
  label->setFixedSize(size, size);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  line->setFixedHeight(1);
  return line;
}

// With autoDefault off, a button that merely gains focus does not become a dialog's default; only
// a prominent one asks for that role.
QPushButton* smallButton(QWidget* parent, bool prominent = false) {
  auto* b = new QPushButton(parent);
  b->setFont(sizedFont(*b, 12));
  b->setAutoDefault(false);
  if (prominent) b->setDefault(true);
  return b;
}

// A rounded rectangle of one colour, for the translation card and the pending bar.
class FilledShape final : public QWidget {
 public:
  // `fill` is called on each paint instead of being stored as a colour, so a shape follows the
  // palette of the moment. Whatever it captures must live as long as the shape.
  FilledShape(std::function<QColor()> fill, double radius, QWidget* parent)
      : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_());
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  std::function<QColor()> fill_;
  double radius_;
};

QLabel* wrappingText(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(qs(text), parent);
  label->setWordWrap(true);
  // Plain text keeps markup literal: a sentence containing <b> shows those characters instead of
  // turning bold.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  return label;
}

}  // namespace

// The source goes into the layout first and stays there; rebuildState() appends the changing part
// below it.
BilingualLineRow::BilingualLineRow(const BilingualLine& line, QWidget* parent)
    : QWidget(parent), line_(line) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(6);
  source_ = wrappingText(line_.original, this);
  source_->setFont(sizedFont(*this, 13.5));
  layout_->addWidget(source_);
  rebuildState(false);
}

void BilingualLineRow::update(const BilingualLine& line, bool animated) {
  const bool stateChanged = line.translated.has_value() != line_.translated.has_value() ||
                            line.failed != line_.failed || line.translated != line_.translated;
  // A source label re-lays out its whole text on every setText; the source rarely changes.
  if (line.original != line_.original) source_->setText(qs(line.original));
  // Stored before the rebuild, because rebuildState() reads line_ and not the argument. The
  // comparisons above need the old value, so the assignment cannot move up either.
  line_ = line;
  if (stateChanged) rebuildState(animated);
}

// Replaces the part below the source with one of three widgets. A translation wins over the
// failure flag, and a line with neither gets the pending bar, which appears without animation even
// when `animated` is set.
void BilingualLineRow::rebuildState(bool animated) {
  // Deleting the widget also takes it out of the layout, along with its children. On the first
  // call state_ is null, which delete accepts; each branch below sets it again, so it does not
  // dangle.
  delete state_;
  if (line_.translated) {
    // The lambdas capture the row itself. That holds because the card is the row's child and is
    // destroyed no later than the row.
    auto* card = new FilledShape([this] { return withAlpha(accent(*this), 0.06); }, 7, this);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(9, 6, 9, 6);
    row->setSpacing(8);
    auto* bar = new FilledShape([this] { return withAlpha(accent(*this), 0.75); }, 1.5, card);
    bar->setFixedWidth(3);
    bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* text = wrappingText(*line_.translated, card);
    text->setFont(sizedFont(*this, 13.5, QFont::Medium));
    setTextColor(*text, accent(*this));
    row->addWidget(bar);
    row->addWidget(text, 1);
    state_ = card;
    layout_->addWidget(card);
    if (animated) {
      QPointer<QWidget> guard(card);
      // Waits for the next pass of the event loop, so the layout can place the card before it
      // animates. The card is the timer's context, so a rebuild that deletes it first also drops
      // the call.
      QTimer::singleShot(0, card, [guard] {
        if (guard) animateCardInsertion(*guard);
      });
    }
  } else if (line_.failed) {
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(11, 0, 0, 0);
    row->setSpacing(4);
    const QColor orange = systemColor(SystemColor::orange);
    row->addWidget(symbolLabel("exclamationmark.triangle", orange, 12, holder));
    auto* label = new QLabel(tr2("翻译失败", "Translation failed"), holder);
    label->setFont(sizedFont(*this, 12));
    setTextColor(*label, orange);
    row->addWidget(label);
    row->addStretch(1);
    state_ = holder;
    layout_->addWidget(holder);
    // The row's change to a failure animates on the content curve, as a translation's does.
    if (animated) {
      // Hidden first, so that the fade to shown has a hidden widget to start from.
      holder->hide();
      fadeShown(*holder, true, contentCurve());
    }
  } else {
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(11, 0, 0, 0);
    auto* bar = new FilledShape(
        [this] { return withAlpha(palette().color(QPalette::WindowText), 0.08); }, 3, holder);
    bar->setFixedSize(140, 12);
    row->addWidget(bar);
    row->addStretch(1);
    state_ = holder;
    layout_->addWidget(holder);
  }
}

// The model is held by reference and must outlive the view. onAskAI is kept as a member because
// refresh() also tests it to decide whether its button shows; onClose is needed only by the close
// button's handler and moves there.
ImmersiveTranslateView::ImmersiveTranslateView(ImmersiveTranslateViewModel& model,
                                               std::function<void()> onAskAI,
                                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(model), onAskAI_(std::move(onAskAI)) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Input bar.
  inputBar_ = new QWidget(this);
  auto* inputRow = new QHBoxLayout(inputBar_);
  inputRow->setContentsMargins(14, 10, 14, 10);
  inputRow->setSpacing(8);
  input_ = new QLineEdit(inputBar_);
  input_->setClearButtonEnabled(false);
  translateButton_ = smallButton(inputBar_, true);
  inputRow->addWidget(input_, 1);
  inputRow->addWidget(translateButton_);
  root->addWidget(inputBar_);
  inputDivider_ = divider(this);
  root->addWidget(inputDivider_);
  // Typing flows one way, from field to model. refresh() does not write the field's text back, so
  // this cannot loop; it runs here to update the translate button.
  connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
    model_.setInputText(text.toStdString());
    refresh();
  });
  connect(input_, &QLineEdit::returnPressed, this, [this] { model_.submitInput(); });
  connect(translateButton_, &QPushButton::clicked, this, [this] { model_.submitInput(); });

  // Main area.
  main_ = new QStackedWidget(this);
  auto* recognizing = new QWidget(main_);
  {
    auto* column = new QVBoxLayout(recognizing);
    column->setSpacing(10);
    column->addStretch(1);
    auto* spinner = new QProgressBar(recognizing);
    // An empty range makes the bar a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    recognizingLabel_ = new QLabel(recognizing);
    recognizingLabel_->setFont(sizedFont(*this, 12));
    setSecondary(*recognizingLabel_);
    column->addWidget(recognizingLabel_, 0, Qt::AlignHCenter);
    column->addStretch(1);
  }
  auto* error = new QWidget(main_);
  {
    auto* column = new QVBoxLayout(error);
    column->setSpacing(8);
    column->addStretch(1);
    errorIcon_ = symbolLabel("text.viewfinder", systemColor(SystemColor::orange), 24, error);
    column->addWidget(errorIcon_, 0, Qt::AlignHCenter);
    errorLabel_ = new QLabel(error);
    errorLabel_->setFont(sizedFont(*this, 12.5));
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignCenter);
    setSecondary(*errorLabel_);
    column->addWidget(errorLabel_);
    column->addStretch(1);
  }
  scroll_ = new QScrollArea(main_);
  // The content takes the viewport's width, so long sentences wrap; that matters because the
  // horizontal scroll bar is off.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll_);
  content->setBackgroundRole(QPalette::Window);
  rowsLayout_ = new QVBoxLayout(content);
  rowsLayout_->setContentsMargins(16, 16, 16, 16);
  rowsLayout_->setSpacing(14);
  note_ = new QLabel(content);
  note_->setWordWrap(true);
  note_->setFont(sizedFont(*this, 11.5));
  setTextColor(*note_, systemColor(SystemColor::orange));
  // The note stays at index 0 and the stretch stays last. rebuildRows() inserts between them and
  // relies on both being there.
  rowsLayout_->addWidget(note_);
  rowsLayout_->addStretch(1);
  scroll_->setWidget(content);
  // This order gives the page numbers used by refresh() and mainAreaText(): 0 recognizing, 1
  // error, 2 rows.
  main_->addWidget(recognizing);
  main_->addWidget(error);
  main_->addWidget(scroll_);
  root->addWidget(main_, 1);

  root->addWidget(divider(this));

  // Action bar.
  auto* bar = new QWidget(this);
  auto* actions = new QHBoxLayout(bar);
  actions->setContentsMargins(14, 10, 14, 10);
  actions->setSpacing(8);
  // Pages are added in the order that statusPage() and statusLabel() count on: 0 blank, 1
  // translating, 2 copied, 3 failed. A new page belongs at the end, or those numbers must change
  // with it.
  status_ = new QStackedWidget(bar);
  status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  status_->addWidget(new QWidget(status_));  // nothing to say
  {
    auto* page = new QWidget(status_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* spinner = new QProgressBar(page);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    row->addWidget(spinner);
    translatingLabel_ = new QLabel(page);
    translatingLabel_->setFont(sizedFont(*this, 11));
    setSecondary(*translatingLabel_);
    row->addWidget(translatingLabel_);
    row->addStretch(1);
    status_->addWidget(page);
  }
  {
    auto* page = new QWidget(status_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QColor green = systemColor(SystemColor::green);
    copiedIcon_ = symbolLabel("checkmark.circle.fill", green, 11, page);
    row->addWidget(copiedIcon_);
    copiedLabel_ = new QLabel(page);
    copiedLabel_->setFont(sizedFont(*this, 11, QFont::Medium));
    setTextColor(*copiedLabel_, green);
    row->addWidget(copiedLabel_);
    row->addStretch(1);
    status_->addWidget(page);
  }
  {
    auto* page = new QWidget(status_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    failedIcon_ = symbolLabel("wifi.exclamationmark", systemColor(SystemColor::orange), 11, page);
    row->addWidget(failedIcon_);
    failedLabel_ = new QLabel(page);
    failedLabel_->setFont(sizedFont(*this, 11));
    setSecondary(*failedLabel_);
    row->addWidget(failedLabel_);
    retryButton_ = smallButton(page);
    row->addWidget(retryButton_);
    row->addStretch(1);
    status_->addWidget(page);
    connect(retryButton_, &QPushButton::clicked, this, [this] { model_.retryFailed(); });
  }
  actions->addWidget(status_);
  actions->addStretch(1);
  askAIButton_ = smallButton(bar);
  copyBothButton_ = smallButton(bar);
  copyTranslationButton_ = smallButton(bar, true);
  closeButton_ = smallButton(bar);
  // Escape clicks the button, so the key and the mouse take the same path through onClose.
  closeButton_->setShortcut(QKeySequence(Qt::Key_Escape));
  actions->addWidget(askAIButton_);
  actions->addWidget(copyBothButton_);
  actions->addWidget(copyTranslationButton_);
  actions->addWidget(closeButton_);
  root->addWidget(bar);
  connect(askAIButton_, &QPushButton::clicked, this, [this] {
    if (onAskAI_) onAskAI_();
  });
  connect(copyBothButton_, &QPushButton::clicked, this, [this] { model_.copyBoth(); });
  connect(copyTranslationButton_, &QPushButton::clicked, this, [this] { model_.copyTranslation(); });
  connect(closeButton_, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) onClose();
  });

  // With the view as context, these connections end when it is destroyed, even if the model lives
  // on.
  connect(&model_, &ImmersiveTranslateViewModel::linesReset, this,
          [this](bool animated) { rebuildRows(animated); });
  connect(&model_, &ImmersiveTranslateViewModel::lineChanged, this,
          [this](std::size_t index) { updateRow(index); });
  connect(&model_, &ImmersiveTranslateViewModel::stateChanged, this, [this] { refresh(); });
  // Signals report only later changes, so the lines the model already holds are drawn here,
  // without animation.
  rebuildRows(false);
  refresh();
}

// Null on the blank page. While "Copied" fades out its page is still current, so its label is
// still the one returned.
QLabel* ImmersiveTranslateView::statusLabel() const {
  switch (status_->currentIndex()) {
    case 1: return translatingLabel_;
    case 2: return copiedLabel_;
    case 3: return failedLabel_;
    default: return nullptr;
  }
}

// Empty while the rows are showing, since they have no single text.
QString ImmersiveTranslateView::mainAreaText() const {
  switch (main_->currentIndex()) {
    case 0: return recognizingLabel_->text();
    case 1: return errorLabel_->text();
    default: return {};
  }
}

// Replaces all rows, so that rows_[i] shows lines[i] again. Deleting a row also removes it from
// the layout, which leaves the note at 0 and the stretch at 1; three lines then go in at 1, 2 and
// 3, and the stretch ends at 4.
void ImmersiveTranslateView::rebuildRows(bool animated) {
  for (auto* row : rows_) delete row;
  rows_.clear();
  const auto& lines = model_.lines();
  rows_.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* row = new BilingualLineRow(lines[i], rowsLayout_->parentWidget());
    // After the note, before the closing stretch.
    rowsLayout_->insertWidget(int(i) + 1, row);
    rows_.push_back(row);
    // As for a single card, the entrance waits one pass of the event loop and is dropped if the
    // row is deleted before then.
    if (animated) {
      QPointer<QWidget> guard(row);
      QTimer::singleShot(0, row, [guard] {
        if (guard) animateCardInsertion(*guard);
      });
    }
  }
  refresh();
}

void ImmersiveTranslateView::updateRow(std::size_t index) {
  const auto& lines = model_.lines();
  // Rows follow the model only on linesReset, so the two lengths can differ for a while. An index
  // beyond either one is ignored.
  if (index >= rows_.size() || index >= lines.size()) return;
  rows_[index]->update(lines[index], true);
  refresh();
}

// Brings everything except the rows in line with the model, and sets the texts again so that they
// follow the current language.
void ImmersiveTranslateView::refresh() {
  const bool inputShown = model_.showInputBar();
  // Read before setVisible() below, which would erase the difference. isHidden() reports the bar's
  // own state, whereas isVisible() would also be false whenever the view is not on screen.
  const bool inputWasHidden = inputBar_->isHidden();
  inputBar_->setVisible(inputShown);
  inputDivider_->setVisible(inputShown);
  input_->setPlaceholderText(
      tr2("输入要翻译的中/英文，按回车翻译…", "Type text to translate (Return)…"));
  translateButton_->setText(tr2("翻译", "Translate"));
  // Input made up only of spaces or newlines counts as empty and leaves the button disabled.
  translateButton_->setEnabled(!trimWhitespaceAndNewlines(model_.inputText()).empty());
  // Focus moves only when the bar has just appeared in a visible view; taking it on each refresh
  // would pull it away from whatever the user is using. showEvent() covers the bar that is there
  // from the start.
  if (inputShown && inputWasHidden && isVisible()) input_->setFocus(Qt::OtherFocusReason);

  recognizingLabel_->setText(tr2("正在离线识别文字…", "Recognizing text offline…"));
  // Recognition hides an error message, and an error hides the rows, so a message left in the
  // model does not show during a new recognition.
  if (model_.isRecognizing()) {
    main_->setCurrentIndex(0);
  } else if (model_.errorMessage()) {
    errorLabel_->setText(qs(*model_.errorMessage()));
    main_->setCurrentIndex(1);
  } else {
    main_->setCurrentIndex(2);
  }
  note_->setVisible(model_.truncationNote().has_value());
  if (model_.truncationNote()) note_->setText(qs(*model_.truncationNote()));

  translatingLabel_->setText(tr2("逐句翻译中…", "Translating…"));
  copiedLabel_->setText(tr2("已复制", "Copied"));
  const std::size_t failed = model_.failedCount();
  // The number comes first in both languages: three failures read "3 failed" in English.
  failedLabel_->setText(QString::number(failed) + tr2(" 句翻译失败", " failed"));
  failedLabel_->setToolTip(tr2("翻译需要联网（Google 翻译）。请检查网络后重试。",
                               "Translation needs internet access (Google Translate). Check your "
                               "connection and retry."));
  retryButton_->setText(tr2("重试", "Retry"));
  showStatusPage(statusPage());

  askAIButton_->setText(tr2("AI 深度解读", "Ask AI"));
  // Needs both a callback and the AI preference, which is read afresh on each refresh and so can
  // change while the view exists.
  askAIButton_->setVisible(onAskAI_ && currentPreferences().ai.enabled);
  copyBothButton_->setText(tr2("复制双语", "Copy Both"));
  copyBothButton_->setEnabled(!model_.lines().empty());
  copyTranslationButton_->setText(tr2("复制译文", "Copy Translation"));
  const auto& lines = model_.lines();
  // One translated line is enough, even while others are pending or failed.
  copyTranslationButton_->setEnabled(
      std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.translated.has_value(); }));
  closeButton_->setText(tr2("关闭", "Close"));
}

// The order sets the priority. With two failed lines and a fresh copy, page 2 shows while the
// toast lasts and page 3 follows it; running translations hide both.
int ImmersiveTranslateView::statusPage() const {
  if (model_.isTranslating()) return 1;
  if (model_.copiedToast()) return 2;
  if (model_.failedCount() > 0) return 3;
  return 0;
}

// While "Copied" fades out, further calls return at once. Their pages are not lost, because the
// end of the fade asks statusPage() again.
void ImmersiveTranslateView::showStatusPage(int page) {
  const int shown = status_->currentIndex();
  if (page == shown || leavingCopied_) return;
  const MotionCurve curve = confirmationCurve();
  // With the view off screen there is no fade to wait for, and the page changes immediately.
  if (shown == 2 && isVisible()) {
    // "Copied" fades out before the next status takes its place.
    leavingCopied_ = true;
    QWidget* copied = status_->widget(2);
    fadeShown(*copied, false, curve);
    QPointer<ImmersiveTranslateView> self(this);
    QTimer::singleShot(curve.durationMs, this, [self] {
      if (!self) return;
      // Cleared before refresh(), whose own call to showStatusPage() would otherwise return early.
      // The page is computed now rather than taken from `page`, since the state may have moved on
      // during the fade: a retry may have begun, for example.
      self->leavingCopied_ = false;
      self->status_->setCurrentIndex(self->statusPage());
      self->refresh();
    });
    return;
  }
  status_->setCurrentIndex(page);
  if (page == 2 && isVisible()) {
    // ... and fades in on the same curve.
    QWidget* copied = status_->widget(2);
    copied->hide();
    fadeShown(*copied, true, curve);
  }
}

void ImmersiveTranslateView::changeEvent(QEvent* event) {
  // The language or the AI switch may have changed while we were in the background.
  if (event->type() == QEvent::ActivationChange) refresh();
  QWidget::changeEvent(event);
}

// refresh() gives the field focus only in a view that is already visible, so a view that opens
// with its input bar gets it here.
void ImmersiveTranslateView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (model_.showInputBar()) input_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvane
