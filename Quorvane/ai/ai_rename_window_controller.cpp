/*
 * Shows suggested file names in a window and renames the files the user leaves ticked. show()
 * brings the window up and calls start(), which sets sensitive files aside and sends the rest to a
 * worker that reads previews and asks the engine. The reply returns on the GUI thread, fills
 * candidates_ and emits changed, on which the view rebuilds its rows. Ticks and edits go straight
 * into the model by row index, and applySelected does the renaming and reports through rowChanged.
 * Rows in the view and candidates in the model must therefore keep the same order and count.
 */
#include "Quorvane/ai/ai_rename_window_controller.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "Quorvane/ai/ai_rename_names.h"
#include "Quorvane/ui/activation.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/ui/window_placement.h"
#include "Quorvane/filetools/secret_redactor.h"
#include "shared/localization.h"

namespace quorvane {
namespace fs = std::filesystem;
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string fileName(const fs::path& path) { return path.filename().string(); }

// A proposed name: while it is not being edited, a name too long for the field is cut in the
// middle, so its start (often a date) and its extension both stay in view.
class ProposedNameField final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  // Changes the drawing alone: text() stays whole, so the model and the editing cursor work with
  // the full name.
  void paintEvent(QPaintEvent* event) override {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    room.adjust(kTextInset, 0, -kTextInset, 0);
    // With focus the normal painting is needed for the cursor, selection and scrolling; a name
    // that fits needs no cut.
    if (hasFocus() || fontMetrics().horizontalAdvance(text()) <= room.width()) {
      QLineEdit::paintEvent(event);
      return;
    }
    QPainter painter(this);
    // The base class is not called on this path, so the frame and background have to be drawn here
    // before the text.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
  }

 private:
  static constexpr int kTextInset = 2;  // the line edit's own margin around its text
};

// Room on both sides of a button's text, whatever the style gives.
void padButton(QPushButton& button) {
  // The caption must be set before this call: one 50 pixels wide gives a minimum of 78.
  button.setMinimumWidth(button.fontMetrics().horizontalAdvance(button.text()) + 2 * 14);
}

class AIRenameView final : public QWidget {
 public:
  // Builds the fixed parts once; what depends on the model is filled in by rebuild() and
  // updateRow(). `model` is kept by reference and must outlive the view.
  AIRenameView(AIRenameViewModel& model, std::function<void()> onClose, QWidget* parent)
      : QWidget(parent), model_(model) {
    setMinimumSize(580, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    notice_ = new QLabel(this);
    notice_->setObjectName("blockedNotice");
    QFont small = notice_->font();
    small.setPixelSize(11);
    notice_->setFont(small);
    notice_->setStyleSheet(QStringLiteral("color: %1;").arg(systemColor(SystemColor::orange).name()));
    layout->addWidget(notice_);

    // The pages are added as 0 loading, 1 error and 2 rows; rebuild() selects them by these
    // numbers, so the order of the addWidget calls matters.
    stack_ = new QStackedWidget(this);
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->setSpacing(10);
    loadingLayout->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    // An empty range turns the bar into a busy indicator, as the length of the wait is unknown.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(qs(localized("AI 正在生成命名建议…", "Generating rename suggestions…")), loading);
    QFont twelve = loadingText->font();
    twelve.setPixelSize(12);
    loadingText->setFont(twelve);
    loadingText->setForegroundRole(QPalette::PlaceholderText);
    loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    stack_->addWidget(loading);

    error_ = new QLabel(stack_);
    error_->setObjectName("renameError");
    error_->setFont(twelve);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(systemColor(SystemColor::red).name()));
    stack_->addWidget(error_);

    scroll_ = new QScrollArea(stack_);
    scroll_->setWidgetResizable(true);
    stack_->addWidget(scroll_);
    layout->addWidget(stack_, 1);

    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    auto* close = new QPushButton(qs(localized("关闭", "Close")), this);
    close->setObjectName("close");
    apply_ = new QPushButton(qs(localized("确认重命名选中项", "Apply Selected")), this);
    apply_->setObjectName("apply");
    apply_->setDefault(true);
    padButton(*close);
    padButton(*apply_);
    bar->addWidget(close);
    bar->addWidget(apply_);
    layout->addLayout(bar);
    connect(close, &QPushButton::clicked, this, [onClose] { onClose(); });
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [onClose] { onClose(); });
    connect(apply_, &QPushButton::clicked, this, [this] {
      // The count covers files really moved; skipped, failed and unchanged rows show their outcome
      // in their own status text.
      int count = model_.applySelected();
      ToastHUD::shared().show(localized("已完成 " + std::to_string(count) + " 项重命名",
                                        "Renamed " + std::to_string(count) + " File(s)"),
                              std::nullopt, "checkmark.circle.fill", systemColor(SystemColor::green), 1.6);
    });
    connect(&model_, &AIRenameViewModel::changed, this, &AIRenameView::rebuild);
    connect(&model_, &AIRenameViewModel::rowChanged, this, &AIRenameView::updateRow);
    // The model has sent no signal yet, so its first state, loading, is drawn by hand.
    rebuild();
  }

 private:
  // Pointers to one line's widgets. The list widget in scroll_ owns them, so they are valid until
  // the next buildRows().
  struct Row {
    QCheckBox* check = nullptr;
    QLineEdit* name = nullptr;
    QLabel* status = nullptr;
  };

  // Loading is tested before the error, so the model must clear its loading flag before it emits
  // changed for a failure. The notice about blocked files stands above the pages and shows with
  // each of them.
  void rebuild() {
    int blocked = model_.blockedSecretsCount();
    notice_->setVisible(blocked >= 1);
    notice_->setText(qs(localized("已自动拦截 " + std::to_string(blocked) + " 个敏感密钥文件，绝不上传。",
                                  "Automatically blocked " + std::to_string(blocked) + " sensitive file(s).")));
    if (model_.isLoading()) {
      stack_->setCurrentIndex(0);
    } else if (model_.errorMessage()) {
      error_->setText(qs(*model_.errorMessage()));
      stack_->setCurrentIndex(1);
    } else {
      buildRows();
      stack_->setCurrentIndex(2);
    }
    updateApply();
  }

  // Makes all lines anew from the candidates. Text in the fields is replaced too, which is why a
  // status change goes through updateRow() instead.
  void buildRows() {
    // Cleared first because setWidget below deletes the previous list together with the widgets
    // these entries point to.
    rows_.clear();
    auto* list = new QWidget();
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(8, 8, 8, 8);
    listLayout->setSpacing(0);
    const auto& candidates = model_.candidates();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto* line = new QWidget(list);
      line->setAutoFillBackground(true);
      line->setBackgroundRole(i % 2 ? QPalette::AlternateBase : QPalette::Base);
      auto* h = new QHBoxLayout(line);
      h->setContentsMargins(6, 4, 6, 4);
      h->setSpacing(10);
      Row row;
      row.check = new QCheckBox(line);
      row.check->setChecked(candidates[i].selected);
      h->addWidget(row.check);
      auto* current = new QLabel(line);
      QFont twelve = current->font();
      twelve.setPixelSize(12);
      current->setFont(twelve);
      current->setFixedWidth(200);
      current->setForegroundRole(QPalette::PlaceholderText);
      QString name = qs(fileName(candidates[i].originalURL));
      current->setText(current->fontMetrics().elidedText(name, Qt::ElideMiddle, 200));
      current->setToolTip(name);
      h->addWidget(current);
      auto* arrow = new QLabel(QStringLiteral("→"), line);
      QFont ten = arrow->font();
      ten.setPixelSize(10);
      arrow->setFont(ten);
      arrow->setForegroundRole(QPalette::PlaceholderText);
      h->addWidget(arrow);
      row.name = new ProposedNameField(qs(candidates[i].proposedName), line);
      row.name->setFont(twelve);
      // Setting text leaves the cursor at its end; moving it to 0 makes a long name start from its
      // beginning when the field is entered.
      row.name->setCursorPosition(0);
      h->addWidget(row.name, 1);
      row.status = new QLabel(line);
      QFont statusFont = row.status->font();
      statusFont.setPointSizeF(10.5 * 0.75);
      statusFont.setPixelSize(11);
      row.status->setFont(statusFont);
      h->addWidget(row.status);
      listLayout->addWidget(line);
      // Connected after setChecked, so filling in the line does not write back to the model. The
      // captured index stays right because a new set of candidates arrives with `changed`, which
      // rebuilds the lines.
      connect(row.check, &QCheckBox::toggled, this, [this, i](bool on) { model_.setSelected(i, on); });
      // textEdited reports the user's typing and not text set by code.
      connect(row.name, &QLineEdit::textEdited, this,
              [this, i](const QString& text) { model_.setProposedName(i, text.toStdString()); });
      rows_.push_back(row);
      // Must follow push_back, since updateRow ignores an index that has no entry in rows_. It
      // also hides the status label while there is nothing to say.
      updateRow(int(i));
    }
    listLayout->addStretch(1);
    scroll_->setWidget(list);
  }

  // Brings the tick, status and Apply button in line with the model and leaves the name field
  // alone, so a half-finished edit survives.
  void updateRow(int index) {
    if (index < 0 || std::size_t(index) >= rows_.size()) return;
    const auto& candidate = model_.candidates()[std::size_t(index)];
    auto& row = rows_[std::size_t(index)];
    // setChecked emits toggled, which calls setSelected; the model already holds that value and
    // returns, which ends the round trip.
    if (row.check->isChecked() != candidate.selected) row.check->setChecked(candidate.selected);
    row.status->setText(qs(candidate.status));
    row.status->setVisible(!candidate.status.empty());
    const SystemColor colour = candidate.statusIsFailure ? SystemColor::red : SystemColor::green;
    row.status->setStyleSheet(QStringLiteral("color: %1;").arg(systemColor(colour).name()));
    updateApply();
  }

  void updateApply() { apply_->setEnabled(model_.canApply()); }

  AIRenameViewModel& model_;
  QLabel* notice_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* error_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QPushButton* apply_ = nullptr;
  // Parallel to the model's candidates: entry i shows candidate i.
  std::vector<Row> rows_;
};

}  // namespace

AIRenameViewModel::AIRenameViewModel(std::vector<fs::path> urls, AIEngineHooks hooks, QObject* parent)
    : QObject(parent), sourceURLs_(std::move(urls)), hooks_(std::move(hooks)) {}

// The request's callback holds a bare `this`, so the request must be stopped before the members
// go.
AIRenameViewModel::~AIRenameViewModel() { cancel(); }

// Once stopped, the request no longer calls back, even if its answer is already on the way.
// Calling this twice, or with no request, does nothing, and no signal is sent.
void AIRenameViewModel::cancel() {
  if (request_) request_->stop();
  request_.reset();
}

// Keeps the text as typed; it is sanitized when applied. No signal is needed, because the field
// that sent the text already shows it.
void AIRenameViewModel::setProposedName(std::size_t row, std::string name) {
  if (row < candidates_.size()) candidates_[row].proposedName = std::move(name);
}

void AIRenameViewModel::setSelected(std::size_t row, bool selected) {
  // An unchanged value returns before the signal, which stops the loop between the check box and
  // the model.
  if (row >= candidates_.size() || candidates_[row].selected == selected) return;
  candidates_[row].selected = selected;
  emit rowChanged(int(row));
}

// An empty list of rows gives false.
bool AIRenameViewModel::canApply() const {
  return !isLoading_ && std::any_of(candidates_.begin(), candidates_.end(),
                                    [](const AIRenameCandidate& c) { return c.selected; });
}

void AIRenameViewModel::start() {
  isLoading_ = true;
  errorMessage_.reset();
  std::vector<fs::path> sent;
  for (const auto& url : sourceURLs_) {
    // Links count as what they point at.
    if (!refersToSensitiveSecretFile(url)) sent.push_back(url);
  }
  // Five files with two sensitive ones leave three to send and a count of 2. It is set before the
  // early returns so the notice can appear beside an error.
  blockedSecretsCount_ = int(sourceURLs_.size() - sent.size());
  // The state is complete before the signal, since the view reads it at once inside `changed`.
  auto fail = [this](std::string message) {
    errorMessage_ = std::move(message);
    isLoading_ = false;
    emit changed();
  };
  if (sent.empty()) {
    return fail(localized("所有选中文件均为敏感密钥文件，已自动拦截。",
                          "All selected files were blocked as sensitive secret files."));
  }
  // The limit applies to what is left after blocking: 203 files with three blocked ones still
  // pass.
  if (sent.size() > kMaximumRenameFiles) {
    const auto limit = std::to_string(kMaximumRenameFiles);
    return fail(localized("一次最多可为 " + limit + " 个文件生成命名建议，请减少选中的文件后重试。",
                          "Names can be suggested for at most " + limit +
                              " files at a time. Select fewer files and try again."));
  }
  // Lets the view show the loading page, and the notice if there is one, before the request
  // begins.
  emit changed();
  const bool chinese = prefersChinese();
  // Previews read files, so they are made on the request's worker thread.
  AIEngineHooks hooks = hooks_;
  // Wraps the engine call in a local copy, leaving hooks_ as it was. The conversation passed in is
  // ignored and built here instead. Everything the worker needs is captured by value, so it never
  // touches the model, which belongs to the GUI thread.
  hooks.answer = [sent, chinese, answer = hooks_.answer](const std::vector<AIChatMessage>&,
                                                         const AIConfig& config, const AIChunkHandler&,
                                                         std::stop_token stop) -> AIResult<std::string> {
    // Checked first, so that a switched-off engine costs no file reading.
    if (!config.enabled) return std::unexpected(AIError(AIClientError::disabled()));
    std::vector<std::string> names, previews;
    for (const auto& file : sent) {
      // Closing the window ends the reading before the next file; a preview already under way is
      // finished first.
      if (stop.stop_requested()) return std::unexpected(AIError::cancelled());
      names.push_back(fileName(file));
      previews.push_back(renamePreview(file));
    }
    std::vector<AIChatMessage> conversation = {
        {.role = "system", .content = kRenameSystemPrompt},
        {.role = "user", .content = renamePrompt(names, previews, chinese)},
    };
    // No chunk handler is passed on: the JSON array can be parsed once it is whole, not in pieces.
    return answer(conversation, config, {}, stop);
  };
  request_ = startAIRequest(this, hooks, {}, {}, [this, sent](const AIResult<std::string>& reply) {
    // The delivery that runs this callback holds its own reference to the request's state, so
    // letting go here does not destroy the lambda while it runs.
    request_.reset();
    if (!reply) {
      // A cancelled request is no failure to show, so the model stays as it is.
      if (reply.error().isCancellation()) return;
      errorMessage_ = reply.error().localizedDescription();
      isLoading_ = false;
      emit changed();
      return;
    }
    auto names = parseNameArray(*reply);
    std::vector<AIRenameCandidate> rows;
    // Names are matched by position. With five files and three names, the last two rows keep their
    // current names; a reply that cannot be parsed leaves all of them so, and surplus names are
    // ignored.
    for (std::size_t i = 0; i < sent.size(); ++i) {
      std::string current = fileName(sent[i]);
      rows.push_back({.id = AIChatMessage::newID(),
                      .originalURL = sent[i],
                      .proposedName = i < names.size()
                                          ? sanitizeProposedName(names[i], current, fileNameLimit(sent[i].parent_path()))
                                          : current});
    }
    candidates_ = std::move(rows);
    isLoading_ = false;
    emit changed();
  });
}

// Works down the rows one at a time, each against the folder as the earlier ones left it. For a →
// b and b → c, the first is skipped because b still exists and the second succeeds; the first
// stays ticked, so applying again moves it.
int AIRenameViewModel::applySelected() {
  int renamed = 0;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    auto& row = candidates_[i];
    if (!row.selected) continue;
    std::string current = fileName(row.originalURL);
    // The user may have edited the name since the reply, so it is sanitized again. An emptied
    // field falls back to the current name and ends as unchanged.
    std::string name = sanitizeProposedName(row.proposedName, current, fileNameLimit(row.originalURL.parent_path()));
    row.statusIsFailure = false;
    // Has to come before the existence check, which would otherwise find the file itself and
    // report the target as taken.
    if (sameFileName(name, current)) {
      row.status = localized("未变更", "Unchanged");
    } else {
      fs::path target = row.originalURL.parent_path() / name;
      struct stat info {};
      // The check gives the usual message; RENAME_NOREPLACE keeps a file that appears after it.
      int error = 0;
      // lstat does not follow links, so a dangling link with the target's name counts as taken
      // too.
      if (::lstat(target.c_str(), &info) == 0) {
        error = EEXIST;
      } else if (::renameat2(AT_FDCWD, row.originalURL.c_str(), AT_FDCWD, target.c_str(),
                             RENAME_NOREPLACE) != 0) {
        error = errno;
      }
      // A name taken between the check and the move also arrives here as EEXIST and gets the same
      // message; other errors show the system's text.
      row.statusIsFailure = error != 0;
      if (error == EEXIST) {
        row.status = localized("目标已存在，跳过", "Exists, skipped");
      } else if (error != 0) {
        row.status = std::error_code(error, std::system_category()).message();
      } else {
        row.status = localized("已重命名", "Renamed");
        // The file is no longer at originalURL, so clearing the tick keeps the next Apply from
        // trying it again. Rows that failed stay ticked for another try.
        row.selected = false;
        ++renamed;
      }
    }
    emit rowChanged(int(i));
  }
  return renamed;
}

AIRenameWindowController::AIRenameWindowController(std::vector<fs::path> urls, CloseHandler onClose,
                                                   AIEngineHooks hooks)
    : FeatureWindowController(new QWidget(nullptr, Qt::Window), std::move(onClose)) {
  // Must be read before `urls` is moved below. Eight files give 512; nine would give 556 and stop
  // at 540; three give 292, raised to 320 here and to 360 by resize.
  const int height = std::clamp(44 * int(urls.size()) + 160, 320, 540);
  viewModel_ = new AIRenameViewModel(std::move(urls), std::move(hooks), this);
  QWidget* w = window();
  w->setObjectName("aiRenameWindow");
  w->setWindowTitle(qs(localized("AI 智能重命名预览", "AI Batch Rename Preview")));
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  // The close handler is held by the view's connections; the QPointer turns null when the window
  // is destroyed, so a late call does nothing.
  QPointer<QWidget> guard(w);
  layout->addWidget(new AIRenameView(*viewModel_, [guard] { if (guard) guard->close(); }, w));
  // The view needs 360 points; a shorter window would cut off its buttons.
  w->setMinimumSize(580, 360);
  w->resize(660, std::max(height, 360));
}

// start() comes last because it can fail at once, and the error then appears in a window that is
// already up.
void AIRenameWindowController::show() {
  setActivationPolicy(ActivationPolicy::regular);
  centerOnMouseScreen(*window());
  activateWindow(*window());
  viewModel_->start();
}

// Stops the worker and drops its reply, so nothing is sent to the view of a closed window.
void AIRenameWindowController::windowWillClose() { viewModel_->cancel(); }

}  // namespace quorvane
