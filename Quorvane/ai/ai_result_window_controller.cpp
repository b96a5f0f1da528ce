/*
 * Shows a conversation with the AI engine and drives the requests behind it. The model holds the
 * messages and the current request; the view refers to the model and follows its signals, which
 * add or rebuild bubbles, append text to one bubble, or refresh the controls. User input goes the
 * other way, from the field and buttons into the model. A turn first appends an empty assistant
 * message, then stream() has it filled through grow() and closed through finish(). After stop() no
 * finish() follows, so stop() clears the streaming flag itself.
 */
#include "Quorvane/ai/ai_result_window_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <optional>

#include "Quorvane/ai/inline_markdown.h"
#include "Quorvane/ui/system_symbols.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Builds a style sheet colour whose alpha is a fraction from 0 to 1: red 10, green 20, blue 30 at
// 0.08 gives "rgba(10,20,30,0.08)".
QString rgba(const QColor& color, double alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(alpha);
}

// Selectable text as tall as its content, wrapped at word boundaries and, for a word wider than
// the line, anywhere in it. Its document is laid out as it changes, part by part.
class FittedTextView final : public QTextBrowser {
 public:
  FittedTextView(int pixelSize, QWidget* parent) : QTextBrowser(parent) {
    setObjectName("messageText");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Keeps the browser from following links by itself, so a click only raises anchorClicked,
    // where isOpenableAILink decides.
    setOpenLinks(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    QFont font = this->font();
    font.setPixelSize(pixelSize);
    setFont(font);
    document()->setDocumentMargin(0);
    // A streamed reply is many small edits, and an undo history would keep a record of them for
    // text nobody edits here.
    document()->setUndoRedoEnabled(false);
    // Height follows the laid-out document, rounded up so the last line is not clipped: 33.2
    // becomes 34. An empty layout still gets 1 pixel. With both scroll bars off, a height that
    // lagged behind would hide text.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) { setFixedHeight(std::max(1, int(std::ceil(size.height())))); });
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& link) {
      if (isOpenableAILink(link.toString())) QDesktopServices::openUrl(link);
    });
    // One line of height until the layout reports its first size.
    setFixedHeight(QFontMetrics(font).lineSpacing());
  }

  // The wheel belongs to the conversation around it.
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// One message: its role label over its text.
class Bubble final : public QFrame {
 public:
  // Any role other than "user" is styled and titled as the assistant; the view makes no bubble for
  // "system", so that role does not reach this constructor from there.
  Bubble(const AIChatMessage& message, QWidget* parent)
      : QFrame(parent), assistant_(message.role != "user") {
    setObjectName("bubble");
    const bool user = !assistant_;
    QColor fill = user ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base);
    // The selector names this object because QLabel and QTextBrowser are QFrames too; a bare
    // QFrame rule would also give the children a fill and rounded corners.
    setStyleSheet(QStringLiteral("QFrame#bubble { border-radius: 10px; background: %1; }")
                      .arg(user ? rgba(fill, 0.08) : fill.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    role_ = new QLabel(this);
    role_->setObjectName("role");
    QFont roleFont = role_->font();
    roleFont.setPixelSize(11);
    roleFont.setWeight(QFont::DemiBold);
    role_->setFont(roleFont);
    role_->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(systemColor(user ? SystemColor::blue : SystemColor::purple).name()));
    layout->addWidget(role_);
    text_ = new FittedTextView(13, this);
    layout->addWidget(text_);
    // The writer works on the text view's document, so it can only be made once text_ exists.
    writer_.emplace(text_->document());
    empty_ = message.content.empty();
    writer_->setText(qs(message.content));
    retitle();
  }

  // Separate from the constructor so that updateState can apply a changed language to bubbles that
  // already exist.
  void retitle() { role_->setText(qs(assistant_ ? std::string("AI") : localized("你", "You"))); }

  // The first real piece clears the document, so a "…" does not stay in front of the reply: "…"
  // then "Hi" shows "Hi". An empty piece returns early and leaves the placeholder standing.
  void append(const QString& piece) {
    if (piece.isEmpty()) return;
    if (empty_ || showingPlaceholder_) {
      showingPlaceholder_ = false;
      writer_->setText(QString());
    }
    empty_ = false;
    writer_->append(piece);
  }

  // An empty reply shows "…" while it is awaited and is not shown otherwise.
  void showState(bool awaited) {
    // Once text has arrived the bubble stays visible, whether or not the request is still running,
    // so a stopped reply keeps what it has.
    if (!empty_) return setVisible(true);
    setVisible(awaited);
    // Rewrites the document only when the placeholder has to appear or go, since updateState calls
    // this on each refresh.
    if (awaited != showingPlaceholder_) {
      showingPlaceholder_ = awaited;
      writer_->setText(awaited ? QStringLiteral("…") : QString());
    }
  }

 private:
  bool assistant_;
  QLabel* role_ = nullptr;
  FittedTextView* text_ = nullptr;
  // Optional because it needs the document of text_, which is created in the constructor body.
  std::optional<InlineMarkdownWriter> writer_;
  // True until the message has real text; the "…" does not count as text.
  bool empty_ = true;
  bool showingPlaceholder_ = false;
};

// Maps the model's messages to bubbles by index and passes user actions back to it. The
// constructor builds the widgets, then connects the signals, and syncs last, because updateState
// touches nearly all of these widgets.
class AIResultView final : public QWidget {
 public:
  AIResultView(AIResultViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    notice_ = new QLabel(this);
    notice_->setObjectName("notice");
    notice_->setWordWrap(true);
    QFont noticeFont = notice_->font();
    noticeFont.setPixelSize(12);
    notice_->setFont(noticeFont);
    notice_->setStyleSheet(QStringLiteral("color: %1;").arg(systemColor(SystemColor::orange).name()));
    notice_->hide();
    layout->addWidget(notice_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("conversation");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list);
    listLayout_->setContentsMargins(4, 4, 4, 4);
    listLayout_->setSpacing(12);
    // The trailing stretch stays the last item and pushes a short conversation to the top; bubbles
    // and the error box are inserted in front of it.
    listLayout_->addStretch(1);
    scroll_->setWidget(list);
    layout->addWidget(scroll_, 1);
    // Keeps the newest text in view as the list grows.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { scroll_->verticalScrollBar()->setValue(max); });

    // Created as a child of the list but not yet placed in its layout; syncBubbles puts it there,
    // below the last bubble.
    errorBox_ = new QFrame(list);
    errorBox_->setObjectName("errorBox");
    const QColor red = systemColor(SystemColor::red);
    errorBox_->setStyleSheet(
        QStringLiteral("QFrame#errorBox { border-radius: 8px; background: %1; }").arg(rgba(red, 0.08)));
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(10, 10, 10, 10);
    errorText_ = new FittedTextView(12, errorBox_);
    errorText_->setObjectName("errorText");
    QPalette redText = errorText_->palette();
    redText.setColor(QPalette::Text, red);
    errorText_->setPalette(redText);
    errorLayout->addWidget(errorText_);
    errorBox_->hide();

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName("followUp");
    send_ = new QPushButton(this);
    send_->setObjectName("sendOrStop");
    copy_ = new QPushButton(this);
    copy_->setObjectName("copyLast");
    bar->addWidget(field_, 1);
    bar->addWidget(send_);
    bar->addWidget(copy_);
    layout->addLayout(bar);

    // textEdited fires for typing but not for setText, so text the model writes into the field
    // does not come back as user input.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setFollowUpInput(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_.sendFollowUp(); });
    // One button serves both actions; the model's state at the moment of the click decides which,
    // not the label.
    connect(send_, &QPushButton::clicked, this, [this] {
      if (model_.isStreaming()) {
        model_.stop();
      } else {
        model_.sendFollowUp();
      }
    });
    connect(copy_, &QPushButton::clicked, this, [this] { model_.copyLastReply(); });
    connect(&model_, &AIResultViewModel::messagesChanged, this, &AIResultView::syncBubbles);
    // The index is the message's position in the model, which works because bubbles_ has an entry
    // for each synced message, with a null one for the system message.
    connect(&model_, &AIResultViewModel::messageGrew, this, [this](int index, const QString& piece) {
      if (index >= 0 && std::size_t(index) < bubbles_.size() && bubbles_[std::size_t(index)]) {
        bubbles_[std::size_t(index)]->append(piece);
      }
    });
    connect(&model_, &AIResultViewModel::stateChanged, this, &AIResultView::updateState);
    connect(&model_, &AIResultViewModel::followUpInputChanged, this, [this] {
      auto text = qs(model_.followUpInput());
      // Setting equal text would move the cursor to the end while the user types in the middle, so
      // the field changes only when the model's text differs, as after a send clears it.
      if (field_->text() != text) field_->setText(text);
      updateState();
    });
    syncBubbles();
  }

 protected:
  void changeEvent(QEvent* event) override {
    // Texts follow the language setting whenever the window comes to the front again.
    if (event->type() == QEvent::ActivationChange) updateState();
    QWidget::changeEvent(event);
  }

 private:
  // Adds bubbles for appended messages; a conversation that was replaced is rebuilt.
  void syncBubbles() {
    const auto& messages = model_.messages();
    // Appending means the known ids are still a prefix of the message ids. Known [a, b] against
    // [a, b, c, d] adds two bubbles; against [x, y, z] it drops the old ones and starts from
    // nothing.
    const bool appended = ids_.size() <= messages.size() &&
                          std::equal(ids_.begin(), ids_.end(), messages.begin(),
                                     [](const std::string& id, const AIChatMessage& m) { return id == m.id; });
    if (!appended) {
      for (Bubble* bubble : bubbles_) {
        if (bubble) bubble->deleteLater();
      }
      bubbles_.clear();
      ids_.clear();
    }
    // The error box is taken out first and put back afterwards, so that it ends up below the new
    // bubbles instead of between old and new ones.
    listLayout_->removeWidget(errorBox_);
    for (std::size_t i = ids_.size(); i < messages.size(); ++i) {
      ids_.push_back(messages[i].id);
      Bubble* bubble = nullptr;
      if (messages[i].role != "system") {
        bubble = new Bubble(messages[i], listLayout_->parentWidget());
        // Index count - 1 is the place just before the stretch: with only the stretch present,
        // count is 1 and the first bubble goes to index 0.
        listLayout_->insertWidget(listLayout_->count() - 1, bubble);
      }
      // Null entries are pushed too; skipping them would shift the indexes messageGrew relies on.
      bubbles_.push_back(bubble);
    }
    listLayout_->insertWidget(listLayout_->count() - 1, errorBox_);
    updateState();
  }

  // Brings the widgets in line with the model and can be called at any time. It does not add
  // bubbles, so after a change of the message list syncBubbles has to run, which ends here.
  void updateState() {
    const bool streaming = model_.isStreaming();
    const std::size_t last = bubbles_.size();
    for (std::size_t i = 0; i < bubbles_.size(); ++i) {
      // Only the last message can be awaiting its reply; an earlier assistant message left empty
      // by a stop stays hidden.
      if (bubbles_[i]) bubbles_[i]->showState(streaming && i + 1 == last);
    }
    const auto& error = model_.errorMessage();
    // Unchanged error text is not set again, which would drop a selection the user made in it.
    if (error && qs(*error) != shownError_) {
      shownError_ = qs(*error);
      errorText_->setPlainText(shownError_);
    }
    errorBox_->setVisible(error.has_value());
    const auto& notice = model_.notice();
    notice_->setVisible(notice.has_value());
    if (notice) notice_->setText(qs(*notice));
    for (Bubble* bubble : bubbles_) {
      if (bubble) bubble->retitle();
    }
    field_->setPlaceholderText(qs(localized("继续追问…（回车发送）", "Ask a follow-up…")));
    copy_->setText(qs(localized("复制末条", "Copy Last")));
    field_->setEnabled(!streaming);
    send_->setText(qs(streaming ? localized("停止", "Stop") : localized("发送", "Send")));
    send_->setDefault(!streaming);
    // While streaming the button must stay enabled to offer Stop, although canSend() is false
    // then.
    send_->setEnabled(streaming || model_.canSend());
  }

  AIResultViewModel& model_;
  QLabel* notice_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  // Order of its items: bubbles, error box, stretch.
  QVBoxLayout* listLayout_ = nullptr;
  QFrame* errorBox_ = nullptr;
  FittedTextView* errorText_ = nullptr;
  QString shownError_;
  QLineEdit* field_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* copy_ = nullptr;
  std::vector<std::string> ids_;   // of every message that has its place in the list
  std::vector<Bubble*> bubbles_;   // by message; none for the system message
};

}  // namespace

bool isOpenableAILink(const QString& url) {
  QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  auto scheme = parsed.scheme().toLower();
  if (scheme == "mailto") return !parsed.path().isEmpty();
  return (scheme == "https" || scheme == "http") && !parsed.host().isEmpty();
}

AIResultViewModel::AIResultViewModel(AIEngineHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {}

// The members still exist here, so text that the stop hands over through grow() finds messages_
// intact.
AIResultViewModel::~AIResultViewModel() {
  if (streamTask_) streamTask_->stop();
}

// Returning on equal text keeps the view and model from signalling each other in a circle.
void AIResultViewModel::setFollowUpInput(std::string text) {
  if (text == followUpInput_) return;
  followUpInput_ = std::move(text);
  emit followUpInputChanged();
}

void AIResultViewModel::setNotice(std::optional<std::string> notice) {
  notice_ = std::move(notice);
  emit stateChanged();
}

bool AIResultViewModel::canSend() const {
  return !isStreaming_ && !trimWhitespaceAndNewlines(followUpInput_).empty();
}

void AIResultViewModel::start(const std::string& system, const std::string& user,
                              std::optional<std::string> imageBase64PNG) {
  // What the running request still hands over belongs to the conversation being replaced.
  if (streamTask_) streamTask_->stop();
  messages_.clear();
  messages_.push_back({.role = "system", .content = system});
  messages_.push_back({.role = "user", .content = user, .imageBase64PNG = std::move(imageBase64PNG)});
  // stream() takes the last message as its target, so this empty reply must be in place before the
  // call.
  messages_.push_back({.role = "assistant", .content = ""});
  // Sent before stream() so that the new bubble exists when stateChanged turns it into the "…"
  // placeholder.
  emit messagesChanged();
  stream();
}

void AIResultViewModel::sendFollowUp() {
  // A copy, taken before the input is cleared below.
  std::string question = trimmed(followUpInput_);
  if (question.empty() || isStreaming_) return;
  setFollowUpInput("");
  messages_.push_back({.role = "user", .content = question});
  messages_.push_back({.role = "assistant", .content = ""});
  emit messagesChanged();
  stream();
}

void AIResultViewModel::stop() {
  // What already arrived is kept: the request hands it over before it ends.
  if (streamTask_) streamTask_->stop();
  // The flag falls only after the request has handed over its last text, and a stop with nothing
  // running emits no signal.
  if (isStreaming_) {
    isStreaming_ = false;
    emit stateChanged();
  }
}

// Only the newest assistant message counts. If it is empty, for example after a stop before any
// text, the result is nullopt even when older replies have text.
std::optional<std::string> AIResultViewModel::lastReply() const {
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
    if (it->role != "assistant") continue;
    if (it->content.empty()) return std::nullopt;
    return it->content;
  }
  return std::nullopt;
}

bool AIResultViewModel::copyLastReply() const {
  auto reply = lastReply();
  if (!reply) return false;
  auto* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qs(*reply));
  return true;
}

// Requires a conversation ending in the empty assistant message to be filled. Clears the previous
// error before the request starts.
void AIResultViewModel::stream() {
  if (streamTask_) streamTask_->stop();
  isStreaming_ = true;
  errorMessage_.reset();
  emit stateChanged();
  // Leaves out that empty reply: with system, user and assistant messages the engine gets the
  // first two, and target is 2.
  std::vector<AIChatMessage> conversation(messages_.begin(), messages_.end() - 1);
  const std::size_t target = messages_.size() - 1;
  streamTask_ = startAIRequest(
      this, hooks_, std::move(conversation),
      [this, target](const std::string& text) { grow(target, text); },
      [this, target](const AIResult<std::string>& result) { finish(target, result); });
}

// Adds one delivery to the target message, up to kLongestShownReply bytes. A delivery that fits
// exactly is not cut and does not end the request.
void AIResultViewModel::grow(std::size_t target, const std::string& text) {
  if (target >= messages_.size()) return;
  std::string& content = messages_[target].content;
  std::string_view piece = text;
  bool full = false;
  if (content.size() + piece.size() > kLongestShownReply) {
    // keep is the room left, and it is smaller than the piece whenever that room is above 0, so
    // piece[keep] below is in range. With 2 bytes left and a three-byte character arriving, keep
    // goes from 2 to 0 and nothing is added.
    std::size_t keep = kLongestShownReply - std::min(content.size(), kLongestShownReply);
    // Never through the middle of a character.
    while (keep > 0 && (static_cast<unsigned char>(piece[keep]) & 0xC0) == 0x80) --keep;
    piece = piece.substr(0, keep);
    full = true;
  }
  content += piece;
  if (!piece.empty()) emit messageGrew(int(target), QString::fromUtf8(piece.data(), qsizetype(piece.size())));
  if (!full) return;
  stop();
  // Set here because a stopped request delivers no finish() that could report it, and after stop()
  // so that the second stateChanged shows the error.
  errorMessage_ = AIClientError::replyTooLarge().localizedDescription();
  emit stateChanged();
}

// The reply text is not taken from the result, as grow() has already stored it; only success or
// failure matters here. A cancellation ends the stream without an error message.
void AIResultViewModel::finish(std::size_t target, const AIResult<std::string>& result) {
  if (!result) {
    if (!result.error().isCancellation()) errorMessage_ = result.error().localizedDescription();
  } else if (target < messages_.size() && trimWhitespaceAndNewlines(messages_[target].content).empty()) {
    // An answer without text (an HTML page, a silent tool) is no success.
    errorMessage_ = AIClientError::emptyReply().localizedDescription();
  }
  isStreaming_ = false;
  emit stateChanged();
}

AIResultWindowController::AIResultWindowController(const QString& title, CloseHandler onClose,
                                                   AIEngineHooks hooks)
    : FeatureWindowController(new QWidget(nullptr, Qt::Window), std::move(onClose)),
      viewModel_(new AIResultViewModel(std::move(hooks), this)) {
  QWidget* w = window();
  w->setWindowTitle(title);
  w->setObjectName("aiResultWindow");
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AIResultView(*viewModel_, w));
  w->setMinimumSize(440, 340);
  w->resize(600, 520);
}

// Text that had already arrived still reaches the conversation, and the streaming flag is down
// when this returns.
void AIResultWindowController::windowWillClose() { viewModel_->stop(); }

}  // namespace quorvane
