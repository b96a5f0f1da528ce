/*
 * Builds the sheet in which recognised table cells are corrected and copied as tab-separated text,
 * and a notice for when there is no table. The cells live in the OCRResultViewModel: the grid
 * reads them through OCRTableModel, and typing goes from the cell delegate through setData into
 * setCell, then hides the last copy's feedback. Copying, asking and closing first commit the open
 * editor and only then use the table, so text still being typed is included.
 */
#include "Quorvane/textrecognition/ocr_table_preview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Quorvane/textrecognition/ocr_result_view_model.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A sheet's headline, which also names its window.
QLabel* addHeadline(QDialog& sheet, QVBoxLayout& layout, const std::string& text) {
  auto* title = new QLabel(qs(text), &sheet);
  QFont headline = title->font();
  headline.setBold(true);
  headline.setPixelSize(13);
  title->setFont(headline);
  sheet.setWindowTitle(title->text());
  layout.addWidget(title);
  return title;
}

// The sheet is 598 wide with margins of 16, which leaves the grid 566 pixels: four columns of 140
// take 560, and a fifth has to be scrolled to.
constexpr int kCellWidth = 140;
constexpr int kCellHeight = 30;

}  // namespace

// Keeps a reference and no copy of the cells, so the view model has to outlive this object.
OCRTableModel::OCRTableModel(OCRResultViewModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {}

// A valid parent is a cell, and the cells of a flat table have no children, hence 0. Without a
// table the grid is simply empty.
int OCRTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !model_.editableTable()) return 0;
  return int(model_.editableTable()->rowCount());
}

int OCRTableModel::columnCount(const QModelIndex& parent) const {
  // Every row is as wide as the first.
  if (parent.isValid() || !model_.editableTable()) return 0;
  return int(model_.editableTable()->columnCount());
}

QVariant OCRTableModel::data(const QModelIndex& index, int role) const {
  const auto& table = model_.editableTable();
  if (!table || !index.isValid()) return {};
  const auto& row = table->rows[std::size_t(index.row())];
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    // A row may be shorter than the first: with 3 columns, a row of 2 cells shows an empty string
    // at index 2 instead of reading past its end.
    return std::size_t(index.column()) < row.size() ? qs(row[std::size_t(index.column())]) : QString();
  }
  if (role == Qt::AccessibleTextRole) {
    // Indexes count from 0 but are announced from 1: row 0, column 2 becomes "Row 1, column 3".
    const std::string r = std::to_string(index.row() + 1), c = std::to_string(index.column() + 1);
    return qs(localized("第 " + r + " 行，第 " + c + " 列", "Row " + r + ", column " + c));
  }
  return {};
}

// The cell is stored before dataChanged goes out, because views answer that signal by reading
// data() again. Live editing runs this on typing, so onEdited should stay cheap.
bool OCRTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  model_.setCell(std::size_t(index.row()), std::size_t(index.column()), value.toString().toStdString());
  emit dataChanged(index, index);
  if (onEdited) onEdited();
  return true;
}

// Without ItemIsEditable the view opens no editor, whatever its edit triggers.
Qt::ItemFlags OCRTableModel::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

namespace {

// Cells are edited as the sheet's fields are: every keystroke goes into the table at once, and
// Esc leaves the sheet with the edit kept rather than only ending the edit.
class LiveCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setFrame(false);
      // The same 8 pixels as the item padding in the grid's style sheet; change the two together,
      // or the text shifts when a cell opens.
      line->setTextMargins(8, 0, 8, 0);
      auto* self = const_cast<LiveCellDelegate*>(this);
      // textEdited fires for the user's typing but not for setText, so loading a cell's value into
      // the editor does not count as an edit. Committing leaves the editor open.
      connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
    }
    return editor;
  }

 protected:
  // The base class treats Esc as a cancel and consumes the key. Here the text is committed before
  // the editor closes. Other events, Tab and Enter among them, keep the base handling.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      if (auto* editor = qobject_cast<QWidget*>(object)) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      }
      // Not taken: the key goes on to the sheet, whose Esc is Done.
      return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }
};

}  // namespace

void OCRTableGrid::commitOpenEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  // The cell editor is the one widget the grid puts on its viewport.
  for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A closed editor can linger as a hidden child until its deferred deletion, so hidden ones are
    // passed over.
    if (!editor->isVisible()) continue;
    // Commit comes first, since closing with NoHint does not store the text.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return;
  }
}

OCRTablePreview::OCRTablePreview(OCRResultViewModel& model, AskCodex onAskCodex, QWidget* parent)
    : QDialog(parent), model_(model), onAskCodex_(std::move(onAskCodex)) {
  setWindowModality(Qt::WindowModal);
  setFixedSize(598, 370);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);

  addHeadline(*this, *layout, localized("校对表格", "Review Table"));

  // The text is taken once; later edits do not refresh this label.
  sizeLine_ = new QLabel(sizeLineText(), this);
  sizeLine_->setForegroundRole(QPalette::PlaceholderText);
  sizeLine_->setWordWrap(true);
  layout->addWidget(sizeLine_);

  tableModel_ = new OCRTableModel(model_, this);
  grid_ = new OCRTableGrid(this);
  grid_->setModel(tableModel_);
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  // Hidden headers still decide the cell sizes, and Fixed mode keeps the sections at the defaults
  // set below.
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->horizontalHeader()->setDefaultSectionSize(kCellWidth);
  grid_->verticalHeader()->setDefaultSectionSize(kCellHeight);
  // A view does not take ownership of its delegate, so the grid is made its parent.
  grid_->setItemDelegate(new LiveCellDelegate(grid_));
  // A cell opens for editing when the user acts on it, never merely by becoming current (the
  // sheet opens, Tab moves on).
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                         QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setShowGrid(true);
  grid_->setStyleSheet(QStringLiteral("QTableView { border-radius: 8px; background: palette(button);"
                                      " gridline-color: palette(mid); }"
                                      " QTableView::item { padding-left: 8px; padding-right: 8px;"
                                      " background: palette(base); }"));
  layout->addWidget(grid_, 1);

  auto* buttons = new QHBoxLayout;
  feedback_ = new QLabel(this);
  feedback_->setForegroundRole(QPalette::PlaceholderText);
  // Visibility doubles as state: hidden means there is no current copy result to report.
  feedback_->hide();
  buttons->addWidget(feedback_);
  buttons->addStretch(1);
  askCodex_ = new QPushButton(qs(localized("在 Codex 中提问…", "Ask in Codex…")), this);
  done_ = new QPushButton(qs(localized("完成", "Done")), this);
  copy_ = new QPushButton(qs(localized("复制为表格", "Copy as Table")), this);
  copy_->setDefault(true);
  buttons->addWidget(askCodex_);
  buttons->addWidget(done_);
  buttons->addWidget(copy_);
  layout->addLayout(buttons);

  // reject() ends in done(), which commits the open editor, so edits are kept even though the
  // dialog's result is Rejected.
  connect(done_, &QPushButton::clicked, this, &QDialog::reject);
  connect(copy_, &QPushButton::clicked, this, [this] { copyAsTable(); });
  auto* copyShortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), this);
  connect(copyShortcut, &QShortcut::activated, this, [this] { copyAsTable(); });
  connect(askCodex_, &QPushButton::clicked, this, [this] {
    grid_->commitOpenEditor();
    // Calling an empty std::function throws, so the callback is checked along with the table.
    if (onAskCodex_ && model_.editableTable()) {
      onAskCodex_(CodexDraftMaterial::Table{model_.editableTable()->tsvText()});
    }
  });
  // An edit makes the last copy's line stale.
  tableModel_->onEdited = [this] { feedback_->hide(); };
}

// The commit has to precede QDialog::done, which hides the sheet: commitOpenEditor skips editors
// that are not visible and would find nothing to store.
void OCRTablePreview::done(int result) {
  // Done, Esc and the window's close keep what is being typed.
  grid_->commitOpenEditor();
  QDialog::done(result);
}

QString OCRTablePreview::sizeLineText() const {
  const auto& table = model_.editableTable();
  const std::string r = std::to_string(table ? table->rowCount() : 0);
  const std::string c = std::to_string(table ? table->columnCount() : 0);
  return qs(localized(r + " 行 · " + c + " 列。可直接编辑单元格，复制后粘贴到 Excel 或 LibreOffice Calc。",
                      r + " rows · " + c + " columns. Edit cells, then copy and paste into Excel or LibreOffice Calc."));
}

// isVisible() also depends on the sheet being on screen, so this is empty before the sheet is
// shown and after it closes, even if the label holds text.
QString OCRTablePreview::copyFeedback() const { return feedback_->isVisible() ? feedback_->text() : QString(); }

void OCRTablePreview::copyAsTable() {
  // This must run before the result is set: a commit triggers onEdited, which hides the feedback
  // and would take the new message with it.
  grid_->commitOpenEditor();
  const auto& table = model_.editableTable();
  // A missing table short-circuits to false and is reported like a clipboard failure.
  const bool copied = table && model_.writeClipboard(table->tsvText());
  feedback_->setText(qs(copied ? localized("已复制表格", "Table copied")
                               : localized("无法复制表格，请重试。", "Could not copy the table. Try again.")));
  feedback_->show();
}

// The notice is returned unshown. Closing it only hides it; the parent deletes it, or the caller
// if the parent is null.
QDialog* makeNoTableNotice(QWidget* parent) {
  auto* notice = new QDialog(parent);
  notice->setWindowModality(Qt::WindowModal);
  notice->setFixedWidth(380);
  auto* layout = new QVBoxLayout(notice);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  addHeadline(*notice, *layout, localized("未识别到表格", "No Table Detected"));
  auto* text = new QLabel(qs(localized("请只框选表格区域，再提取一次文字。",
                                       "Select just the table and run text recognition again.")),
                          notice);
  // The fixed width of 380 less two margins of 20 leaves 340 pixels to wrap in, and the height
  // follows.
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton(qs(localized("好", "OK")), notice);
  ok->setDefault(true);
  ok->setAutoDefault(true);
  QObject::connect(ok, &QPushButton::clicked, notice, &QDialog::accept);
  row->addWidget(ok);
  layout->addLayout(row);
  return notice;
}

}  // namespace quorvane
