/*
 * Builds and runs the window that shows recognised text, either in an editor or as a list of
 * bilingual lines. The controller creates the top-level window, then the model, then the view,
 * which holds the model by reference. Button clicks and edits call the model, and the model
 * answers through onChange, which runs refresh. That one method reads the model's state again and
 * brings the widgets in line with it, so the click handlers don't touch the widgets themselves. As
 * the window closes, the controller clears onChange before it cancels the translation.
 */
#include "Quorvane/textrecognition/ocr_result_window_controller.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Quorvane/ui/card_transition.h"
#include "Quorvane/ui/fade.h"
#include "Quorvane/ui/motion_curves.h"
#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/textrecognition/file_system_path.h"
#include "Quorvane/textrecognition/immersive_translate_view.h"
#include "Quorvane/textrecognition/ocr_table_preview.h"
#include "Quorvane/textrecognition/phrase_label.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

// The bytes are read as UTF-8, the encoding fromStdString expects.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Takes the font by value, so the caller's font stays as it was until the result is set on a
// widget.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// The text takes the full colour and the background the same colour at alpha 36 of 255, about 14%.
// Pure red gives #ff0000 on rgba(255, 0, 0, 36).
QString capsuleStyle(const QColor& colour) {
  return QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 36); border-radius: 9px;"
                        " padding: 3px 8px; }")
      .arg(colour.name())
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue());
}

// The result can still be a null icon when the theme has neither name; a button then shows just
// its title.
QIcon themeIcon(const char* name, const char* fallback) {
  QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
  return icon.isNull() ? QIcon::fromTheme(QString::fromLatin1(fallback)) : icon;
}

// The floor for the window size. keepRowsInWindow may ask for more width than this, but it keeps
// this height.
constexpr QSize kMinimumWindowSize{440, 330};

// The window has no parent, so no parent widget deletes it. The minimum is set after the resize
// and enlarges the window if the size worked out from the character count is smaller.
QWidget* makeWindow(const std::string& title, std::size_t characters) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setWindowTitle(qs(title));
  const OCRWindowSize size = ocrWindowSize(characters);
  window->resize(size.width, size.height);
  window->setMinimumSize(kMinimumWindowSize);
  return window;
}

}  // namespace

// The model must outlive the view, which keeps a reference to it and uses it in its button
// handlers. All widgets have to exist before the closing call to refresh, since that touches
// nearly all of them.
OCRResultView::OCRResultView(OCRResultViewModel& model, AskCodexHandler onAskCodex, std::function<void()> onDismiss,
                             QWidget* parent)
    : QWidget(parent), model_(model), onAskCodex_(std::move(onAskCodex)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("ocrHeader"));
  header->setStyleSheet(QStringLiteral("#ocrHeader { background: palette(button); border-radius: 8px; }"));
  auto* headerRow = headerRow_ = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 8, 12, 8);
  headerRow->setSpacing(8);
  symbol_ = new QLabel(header);
  count_ = new PhraseLabel(header);
  count_->setFont(sized(count_->font(), 12, QFont::Medium));
  badge_ = new QLabel(header);
  badge_->setFont(sized(badge_->font(), 11, QFont::DemiBold));
  badge_->setStyleSheet(capsuleStyle(palette().color(QPalette::Highlight)));
  // Each segment carries its mode as an int inside a QVariant. onSelect casts it back, and refresh
  // builds the same kind of value to select a segment.
  picker_ = new StableSegmentedControl({{QVariant(int(OCRViewMode::bilingual)), qs(localized("双语对照", "Bilingual"))},
                                        {QVariant(int(OCRViewMode::edit)), qs(localized("编辑原文", "Edit"))}},
                                       header);
  picker_->setFixedWidth(156);
  picker_->onSelect = [this](const QVariant& value) { model_.setMode(OCRViewMode(value.toInt())); };
  status_ = new QLabel(header);
  status_->setFont(sized(status_->font(), 11, QFont::Medium));
  // Starts hidden to match statusShown_ being false; refresh fades the pill only when the two
  // states differ.
  status_->hide();
  // A fixed policy holds both capsules at their size hints, so spare room in the header goes to
  // the count.
  for (QLabel* capsule : {badge_, status_}) capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  headerRow->addWidget(symbol_, 0, Qt::AlignVCenter);
  // The count takes the free width (the flexible space) and wraps only between its phrases.
  headerRow->addWidget(count_, 1, Qt::AlignVCenter);
  headerRow->addWidget(badge_, 0, Qt::AlignVCenter);
  headerRow->addWidget(picker_, 0, Qt::AlignVCenter);
  headerRow->addWidget(status_, 0, Qt::AlignVCenter);
  layout->addWidget(header);

  main_ = new QStackedWidget(this);
  const QString areaStyle = QStringLiteral("background: palette(base); border-radius: 8px;"
                                           " border: 1px solid rgba(128, 128, 128, 40);");
  editor_ = new QPlainTextEdit(main_);
  editor_->setFont(sized(editor_->font(), 14));
  editor_->document()->setDocumentMargin(6);
  editor_->setMinimumHeight(160);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(areaStyle));
  // Filled before textChanged is connected, so the first text is not sent back to the model as if
  // it were an edit.
  editor_->setPlainText(qs(model_.text()));
  connect(editor_, &QPlainTextEdit::textChanged, this,
          [this] { model_.setText(editor_->toPlainText().toStdString()); });
  scroll_ = new QScrollArea(main_);
  scroll_->setWidgetResizable(true);
  scroll_->setObjectName(QStringLiteral("ocrBilingual"));
  scroll_->setStyleSheet(QStringLiteral("#ocrBilingual { %1 }").arg(areaStyle));
  auto* list = new QWidget(scroll_);
  rowsLayout_ = new QVBoxLayout(list);
  rowsLayout_->setContentsMargins(14, 14, 14, 14);
  rowsLayout_->setSpacing(14);
  // This stretch stays the last item and pushes the rows to the top. rebuildRows relies on it when
  // it inserts at count() - 1.
  rowsLayout_->addStretch(1);
  scroll_->setWidget(list);
  // The first page added becomes the current one, so the editor shows until showMode picks the
  // list.
  main_->addWidget(editor_);
  main_->addWidget(scroll_);
  layout->addWidget(main_, 1);

  auto* firstRow = firstRow_ = new QHBoxLayout;
  firstRow->setSpacing(8);
  convert_ = new QPushButton(themeIcon("x-office-spreadsheet", "view-grid"), QString(), this);
  connect(convert_, &QPushButton::clicked, this, [this] { showTable(); });
  askCodex_ = new QPushButton(themeIcon("utilities-terminal", "terminal"), qs(localized("在 Codex 中提问…", "Ask in Codex…")), this);
  connect(askCodex_, &QPushButton::clicked, this, [this] {
    // The material is built at the click, so it carries the text as edited so far. The handler is
    // tested because calling an empty std::function throws.
    if (onAskCodex_ && model_.canAskCodex()) onAskCodex_(CodexDraftMaterial::Ocr{model_.text()});
  });
  firstRow->addWidget(convert_);
  firstRow->addWidget(askCodex_);
  firstRow->addStretch(1);
  layout->addLayout(firstRow);

  auto* secondRow = secondRow_ = new QHBoxLayout;
  secondRow->setSpacing(8);
  translate_ = new QPushButton(this);
  // At least 118 wide, and as wide as the longer of its two titles, so it keeps one width and
  // never cuts either.
  int translateWidth = 118;
  for (const std::string& title : {localized("翻译中…", "Translating…"), localized("沉浸式双语翻译", "Immersive Translate")}) {
    // The size hint depends on the text now set, so each title is put on the button to be
    // measured. Hints of 96 and 150 give max(118, 96, 150) = 150. refresh sets the title that
    // applies.
    translate_->setText(qs(title));
    translateWidth = std::max(translateWidth, translate_->sizeHint().width());
  }
  translate_->setMinimumWidth(translateWidth);
  connect(translate_, &QPushButton::clicked, this, [this] { model_.translateBilingual(); });
  copyTranslation_ = new QPushButton(qs(localized("复制译文", "Copy Translation")), this);
  connect(copyTranslation_, &QPushButton::clicked, this, [this] {
    // Only a refusal raises the alert; other results need nothing more from the view.
    if (model_.copyTranslation() == OCRResultViewModel::CopyTranslationResult::refused) copyFailed();
  });
  export_ = new QPushButton(qs(localized("导出…", "Export…")), this);
  connect(export_, &QPushButton::clicked, this, [this] { chooseExportFile(); });
  close_ = new QPushButton(qs(localized("关闭", "Close")), this);
  // The handler is copied into this lambda and into the Escape one, so neither depends on the
  // constructor's argument after it returns.
  connect(close_, &QPushButton::clicked, this, [onDismiss] {
    if (onDismiss) onDismiss();
  });
  copyText_ = new QPushButton(qs(localized("复制原文", "Copy Text")), this);
  copyText_->setDefault(true);
  connect(copyText_, &QPushButton::clicked, this, [this] {
    if (!model_.copyText()) copyFailed();
  });
  secondRow->addWidget(translate_);
  secondRow->addWidget(copyTranslation_);
  secondRow->addWidget(export_);
  secondRow->addStretch(1);
  secondRow->addWidget(close_);
  secondRow->addWidget(copyText_);
  layout->addLayout(secondRow);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [onDismiss] {
    if (onDismiss) onDismiss();
  });
  // The shortcut goes through click(), which does nothing on a disabled button, so it is blocked
  // along with the button while recognition runs.
  auto* copyShortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), this);
  connect(copyShortcut, &QShortcut::activated, copyText_, &QPushButton::click);

  // onChange holds one handler, and setting it replaces any earlier one. The direct call after it
  // fills the widgets for the first time without waiting for a change.
  model_.onChange = [this] { refresh(); };
  refresh();
}

// Asks the stack, not the model: in bilingual mode without lines the editor is still the page on
// show.
bool OCRResultView::showsBilingual() const { return main_->currentWidget() == scroll_; }

// Can be run again at any time, as it sets state from the model and does not add to it. The order
// matters near the end: rows are rebuilt before the list may be shown, and the width is measured
// last, when titles and visibility are settled.
void OCRResultView::refresh() {
  const bool green = model_.autoCopied();
  symbol_->setPixmap(tintedSymbol(green ? "checkmark.circle.fill" : "text.viewfinder",
                                  systemColor(green ? SystemColor::green : SystemColor::orange), 16,
                                  devicePixelRatioF()));
  // A pixmap does not tell which symbol it was drawn from, so the name is kept beside it as a
  // property.
  symbol_->setProperty("symbol", green ? "checkmark.circle.fill" : "text.viewfinder");
  QStringList phrases;
  for (const std::string& phrase : model_.countPhrases()) phrases << qs(phrase);
  count_->setPhrases(phrases);
  const auto badge = model_.tableBadge();
  badge_->setVisible(badge.has_value());
  if (badge) badge_->setText(qs(*badge));
  const bool hasLines = !model_.bilingualLines().empty();
  picker_->setVisible(hasLines);
  picker_->setSelection(QVariant(int(model_.mode())));
  // With no message the old text and colour are left alone, so the pill still has its words while
  // it fades out.
  if (model_.statusMessage()) {
    status_->setText(qs(*model_.statusMessage()));
    status_->setStyleSheet(
        capsuleStyle(systemColor(model_.statusWarns() ? SystemColor::orange : SystemColor::green)));
  }
  // The pill fades in and out on the confirmation curve.
  if (model_.statusMessage().has_value() != statusShown_) {
    // Comparing with the last state means that one message replacing another changes the text in
    // place, with no second fade.
    statusShown_ = model_.statusMessage().has_value();
    fadeShown(*status_, statusShown_, confirmationCurve());
  }

  // setPlainText resets the cursor and the undo history, so it must not run after each keystroke.
  // An edit made here has already reached the model, the texts match and the call is skipped.
  if (editor_->toPlainText().toStdString() != model_.text()) editor_->setPlainText(qs(model_.text()));
  rebuildRows();
  // Both conditions are needed: bilingual mode with no lines falls back to the editor, not to an
  // empty list.
  showMode(model_.mode() == OCRViewMode::bilingual && hasLines);

  convert_->setVisible(model_.hasTableButton());
  convert_->setText(qs(model_.tableButtonTitle()));
  convert_->setDefault(false);
  convert_->setProperty("prominent", model_.tableButtonProminent());
  if (model_.tableButtonProminent()) {
    convert_->setStyleSheet(QStringLiteral("QPushButton { font-weight: 600; }"));
  } else {
    // An empty sheet removes the bold weight that an earlier refresh may have set.
    convert_->setStyleSheet(QString());
  }
  askCodex_->setEnabled(model_.canAskCodex());
  translate_->setEnabled(model_.canTranslate());
  translate_->setText(qs(model_.isTranslating() ? localized("翻译中…", "Translating…")
                                                : localized("沉浸式双语翻译", "Immersive Translate")));
  copyTranslation_->setVisible(hasLines);
  export_->setEnabled(model_.canExport());
  // The text is not there yet while many images are still being read.
  editor_->setReadOnly(model_.isRecognizing());
  copyText_->setEnabled(!model_.isRecognizing());
  keepRowsInWindow();
}

// Buttons cannot shrink below their titles, so the window stays as wide as its rows need (the
// bilingual row adds Copy Translation), and as wide as the header needs to show the count's
// longest phrase beside the badge and the mode picker. The status pill is left out: it shows
// for a moment, and the window should not jump for it.
void OCRResultView::keepRowsInWindow() {
  QWidget* window = this->window();
  // window() returns the view itself when it has no window around it; there is then nothing to
  // hold wide.
  if (window == this) return;
  // Example: margins of 12 + 12, a symbol 16 wide, spacing 8 and a longest phrase of 180 make 228.
  // A badge of 60 adds 68 and a picker of 156 adds 164, giving 460. The view's margins add 32, so
  // the minimum becomes 492, above the floor of 440.
  int header = headerRow_->contentsMargins().left() + headerRow_->contentsMargins().right() +
               symbol_->sizeHint().width() + headerRow_->spacing() + count_->widestPhrase();
  for (QWidget* item : {static_cast<QWidget*>(badge_), static_cast<QWidget*>(picker_)}) {
    // isHidden reflects what refresh has set even before the window is on screen. isVisible would
    // be false for both items then, and their widths would be missed.
    if (!item->isHidden()) header += headerRow_->spacing() + item->sizeHint().width();
  }
  const QMargins margins = layout()->contentsMargins();
  const int needed = std::max({header, firstRow_->minimumSize().width(), secondRow_->minimumSize().width()}) +
                     margins.left() + margins.right();
  const QSize minimum(std::max(kMinimumWindowSize.width(), needed), kMinimumWindowSize.height());
  if (window->minimumSize() == minimum) return;
  window->setMinimumSize(minimum);
  // The window is only widened here. When Copy Translation goes away the minimum may fall, but the
  // window keeps its present width.
  if (window->width() < minimum.width()) window->resize(minimum.width(), window->height());
}

// Returns early if the page is already showing, so repeated refreshes don't replay the entrance.
void OCRResultView::showMode(bool bilingual) {
  QWidget* page = bilingual ? static_cast<QWidget*>(scroll_) : static_cast<QWidget*>(editor_);
  if (main_->currentWidget() == page) return;
  main_->setCurrentWidget(page);
  // The page has been switched by now; the animation alone is skipped when the view is not on
  // screen, as during construction.
  if (!isVisible()) return;
  // The new page eases in on the content curve; the list of lines enters as a card does.
  if (bilingual) {
    QPointer<QWidget> guard(page);
    // Waits for the next pass of the event loop before animating. The page is the timer's context
    // and is guarded too, so nothing runs if it is destroyed first.
    QTimer::singleShot(0, page, [guard] {
      if (guard) animateCardInsertion(*guard, cardTransition());
    });
  } else {
    // Drops any effect left on the page, then hides it again, because setCurrentWidget has already
    // shown it and the fade is to bring it in.
    page->setGraphicsEffect(nullptr);
    page->hide();
    fadeShown(*page, true, contentCurve());
  }
}

// Keeps the row widgets when the ids match in number and order, and updates just the rows whose
// line differs. Any added, removed or reordered id rebuilds the whole list.
void OCRResultView::rebuildRows() {
  const auto& lines = model_.bilingualLines();
  // The size test must come first: std::equal is given no end for rows_ and would read past it if
  // there were fewer rows than lines.
  const bool same = lines.size() == rows_.size() &&
                    std::equal(lines.begin(), lines.end(), rows_.begin(),
                               [](const BilingualLine& l, const BilingualLineRow* r) { return l.id == r->line().id; });
  if (same) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!(rows_[i]->line() == lines[i])) rows_[i]->update(lines[i], true);
    }
    return;
  }
  // Deleting a row widget also takes it out of its layout. The pointers are cleared right after,
  // before new rows are stored.
  for (BilingualLineRow* row : rows_) delete row;
  rows_.clear();
  for (const BilingualLine& line : lines) {
    auto* row = new BilingualLineRow(line, scroll_->widget());
    // Inserts before the trailing stretch: with the stretch alone count() is 1 and the row goes to
    // index 0, the next one to index 1.
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
    rows_.push_back(row);
  }
}

// Allows one sheet at a time. sheet_ is a QPointer, so it turns null once the closed sheet is
// deleted, and the button works again.
void OCRResultView::showTable() {
  if (sheet_) return;
  QWidget* sheet = nullptr;
  if (model_.editableTable()) {
    sheet = new OCRTablePreview(model_, onAskCodex_, this);
  } else {
    sheet = makeNoTableNotice(this);
  }
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet_ = sheet;
  // The cast is unchecked, so both branches above must produce a QDialog. open() returns at once
  // and does not wait for the sheet to close.
  static_cast<QDialog*>(sheet)->open();
}

// The dialog runs without blocking, and the export starts from its fileSelected signal. Cancelling
// sends no such signal, so nothing is written.
void OCRResultView::chooseExportFile() {
  // Not the working folder, which is "/" for a program the desktop started.
  auto* dialog = new QFileDialog(this, qs(localized("导出", "Export")),
                                 QString::fromStdString(userDirOrHome("XDG_DOCUMENTS_DIR").string()),
                                 QStringLiteral("Text (*.txt)"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Added when the typed name has no suffix: "notes" is saved as "notes.txt".
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->selectFile(QStringLiteral("ocr-result.txt"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString& file) { exportTo(fileSystemPath(file)); });
  dialog->open();
}

// Success makes no alert. A failure names only the file, not its folder, followed by the error's
// own message.
void OCRResultView::exportTo(const std::filesystem::path& path) {
  auto written = model_.exportTo(path);
  if (written) return;
  auto* alert = new QMessageBox(QMessageBox::Warning, qs(localized("导出失败", "Export Failed")),
                                qs(localized("无法写入 ", "Could not write ") + path.filename().string() + "：" +
                                   written.error().message()),
                                QMessageBox::Ok, this);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->open();
}

// Shared by both copy buttons. The alert does not block and deletes itself when closed.
void OCRResultView::copyFailed() {
  auto* alert = new QMessageBox(QMessageBox::Warning, qs(localized("复制失败", "Copy Failed")),
                                qs(localized("系统剪贴板未能接收文本。", "The system clipboard did not accept the text.")),
                                QMessageBox::Ok, this);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->open();
}

// The characters are counted for the base class while inputs.text is still whole; the body moves
// the text into the model afterwards, so the count can't be put off until then.
OCRResultWindowController::OCRResultWindowController(Inputs inputs, AskCodexHandler onAskCodex, CloseHandler onClose,
                                                     OCRResultViewModel::Services services)
    : FeatureWindowController(makeWindow(inputs.title, graphemeCount(inputs.text)), std::move(onClose)) {
  model_ = new OCRResultViewModel({std::move(inputs.text), std::move(inputs.table), inputs.allowsTable, inputs.autoCopied},
                                  std::move(services), this);
  auto* layout = new QVBoxLayout(window());
  layout->setContentsMargins(0, 0, 0, 0);
  // The Close button and Escape both arrive here as close(), so they take the same way out.
  view_ = new OCRResultView(*model_, std::move(onAskCodex), [this] { close(); }, window());
  layout->addWidget(view_);
}

void OCRResultWindowController::windowWillClose() {
  // Moved into a local first, so the handler stays alive while it runs even if it assigns a new
  // onWillClose.
  if (auto closing = std::move(onWillClose)) closing();
  // Cleared before the cancel, so a change reported from then on can't refresh a view whose window
  // is closing.
  model_->onChange = nullptr;
  model_->cancelTranslation();
}

}  // namespace quorvane
