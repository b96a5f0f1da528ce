#include "Quorvane/ai/ai_result_window_controller.h"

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
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "Quorvane/ui/system_symbols.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString rgba(const QColor& color, double alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(alpha);
}

// One message: its role label over its text.
class Bubble final : public QFrame {
 public:
  Bubble(const AIChatMessage& message, QWidget* parent) : QFrame(parent), user_(message.role == "user") {
    setObjectName("bubble");
    QColor fill = user_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base);
    setStyleSheet(QStringLiteral("QFrame#bubble { border-radius: 10px; background: %1; }")
                      .arg(user_ ? rgba(fill, 0.08) : fill.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    auto* role = new QLabel(qs(user_ ? localized("你", "You") : std::string("AI")), this);
    QFont roleFont = role->font();
    roleFont.setPixelSize(11);
    roleFont.setWeight(QFont::DemiBold);
    role->setFont(roleFont);
    role->setStyleSheet(QStringLiteral("color: %1;")
                            .arg(systemColor(user_ ? SystemColor::blue : SystemColor::purple).name()));
    layout->addWidget(role);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    text_->setOpenExternalLinks(false);
    QFont textFont = text_->font();
    textFont.setPixelSize(13);
    text_->setFont(textFont);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QObject::connect(text_, &QLabel::linkActivated, text_, [](const QString& link) {
      if (isOpenableAILink(link)) QDesktopServices::openUrl(QUrl(link));
    });
    layout->addWidget(text_);
    content_ = qs(message.content);
  }

  void append(const QString& piece) { content_ += piece; }
  void show(bool streaming) {
    if (content_.isEmpty()) {
      text_->setTextFormat(Qt::PlainText);
      text_->setText(streaming ? QStringLiteral("…") : QString());
    } else {
      text_->setTextFormat(Qt::MarkdownText);
      text_->setText(replyMarkdown(content_));
    }
  }
  QString shownText() const { return text_->text(); }

 private:
  bool user_;
  QLabel* text_ = nullptr;
  QString content_;
};

class AIResultView final : public QWidget {
 public:
  AIResultView(AIResultViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("conversation");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list);
    listLayout_->setContentsMargins(4, 4, 4, 4);
    listLayout_->setSpacing(12);
    listLayout_->addStretch(1);
    scroll_->setWidget(list);
    layout->addWidget(scroll_, 1);
    // Keeps the newest text in view as the list grows.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { scroll_->verticalScrollBar()->setValue(max); });

    errorBox_ = new QLabel(list);
    errorBox_->setObjectName("errorBox");
    errorBox_->setWordWrap(true);
    errorBox_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont errorFont = errorBox_->font();
    errorFont.setPixelSize(12);
    errorBox_->setFont(errorFont);
    QColor red = systemColor(SystemColor::red);
    errorBox_->setStyleSheet(QStringLiteral("QLabel#errorBox { color: %1; padding: 10px; border-radius: 8px; background: %2; }")
                                 .arg(red.name(), rgba(red, 0.08)));
    errorBox_->hide();

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName("followUp");
    field_->setPlaceholderText(qs(localized("继续追问…（回车发送）", "Ask a follow-up…")));
    send_ = new QPushButton(this);
    send_->setObjectName("sendOrStop");
    copy_ = new QPushButton(qs(localized("复制末条", "Copy Last")), this);
    copy_->setObjectName("copyLast");
    bar->addWidget(field_, 1);
    bar->addWidget(send_);
    bar->addWidget(copy_);
    layout->addLayout(bar);

    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setFollowUpInput(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_.sendFollowUp(); });
    connect(send_, &QPushButton::clicked, this, [this] {
      if (model_.isStreaming()) {
        model_.stop();
      } else {
        model_.sendFollowUp();
      }
    });
    connect(copy_, &QPushButton::clicked, this, [this] { model_.copyLastReply(); });
    connect(&model_, &AIResultViewModel::messagesChanged, this, &AIResultView::rebuild);
    connect(&model_, &AIResultViewModel::messageGrew, this, [this](int index, const QString& piece) {
      auto it = bubbles_.find(index);
      if (it == bubbles_.end()) return;
      it->second->append(piece);
      it->second->show(model_.isStreaming());
    });
    connect(&model_, &AIResultViewModel::stateChanged, this, &AIResultView::updateState);
    connect(&model_, &AIResultViewModel::followUpInputChanged, this, [this] {
      auto text = qs(model_.followUpInput());
      if (field_->text() != text) field_->setText(text);
      updateState();
    });
    rebuild();
  }

 private:
  void rebuild() {
    for (auto& [index, bubble] : bubbles_) bubble->deleteLater();
    bubbles_.clear();
    listLayout_->removeWidget(errorBox_);
    const auto& messages = model_.messages();
    int row = 0;
    for (int i = 0; i < int(messages.size()); ++i) {
      if (messages[std::size_t(i)].role == "system") continue;
      auto* bubble = new Bubble(messages[std::size_t(i)], listLayout_->parentWidget());
      listLayout_->insertWidget(row++, bubble);
      bubbles_.emplace(i, bubble);
    }
    listLayout_->insertWidget(row, errorBox_);
    updateState();
  }

  void updateState() {
    bool streaming = model_.isStreaming();
    for (auto& [index, bubble] : bubbles_) bubble->show(streaming);
    const auto& error = model_.errorMessage();
    errorBox_->setVisible(error.has_value());
    if (error) errorBox_->setText(qs(*error));
    field_->setEnabled(!streaming);
    send_->setText(qs(streaming ? localized("停止", "Stop") : localized("发送", "Send")));
    send_->setDefault(!streaming);
    send_->setEnabled(streaming || model_.canSend());
  }

  AIResultViewModel& model_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QLabel* errorBox_ = nullptr;
  QLineEdit* field_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* copy_ = nullptr;
  std::map<int, Bubble*> bubbles_;
};

}  // namespace

bool isOpenableAILink(const QString& url) {
  QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  auto scheme = parsed.scheme().toLower();
  if (scheme == "mailto") return !parsed.path().isEmpty();
  return (scheme == "https" || scheme == "http") && !parsed.host().isEmpty();
}

QString replyMarkdown(const QString& text) {
  // Markdown joins single line breaks into one paragraph; the reply's own breaks are kept as
  // hard breaks.
  QString out;
  out.reserve(text.size() + text.size() / 8);
  const auto lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 == lines.size()) break;
    bool blank = lines[i].trimmed().isEmpty() || lines[i + 1].trimmed().isEmpty();
    out += blank ? QStringLiteral("\n") : QStringLiteral("  \n");
  }
  return out;
}

AIResultViewModel::AIResultViewModel(AIEngineHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {}

AIResultViewModel::~AIResultViewModel() {
  if (streamTask_) streamTask_->request_stop();
}

void AIResultViewModel::setFollowUpInput(std::string text) {
  if (text == followUpInput_) return;
  followUpInput_ = std::move(text);
  emit followUpInputChanged();
}

bool AIResultViewModel::canSend() const {
  return !isStreaming_ && !trimWhitespaceAndNewlines(followUpInput_).empty();
}

void AIResultViewModel::start(const std::string& system, const std::string& user,
                              std::optional<std::string> imageBase64PNG) {
  messages_.clear();
  messages_.push_back({.role = "system", .content = system});
  messages_.push_back({.role = "user", .content = user, .imageBase64PNG = std::move(imageBase64PNG)});
  messages_.push_back({.role = "assistant", .content = ""});
  emit messagesChanged();
  stream();
}

void AIResultViewModel::sendFollowUp() {
  std::string question = trimmed(followUpInput_);
  if (question.empty() || isStreaming_) return;
  setFollowUpInput("");
  messages_.push_back({.role = "user", .content = question});
  messages_.push_back({.role = "assistant", .content = ""});
  emit messagesChanged();
  stream();
}

void AIResultViewModel::stop() {
  if (streamTask_) streamTask_->request_stop();
  // Pieces already on their way belong to a request that is over.
  ++generation_;
  if (isStreaming_) {
    isStreaming_ = false;
    emit stateChanged();
  }
}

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

void AIResultViewModel::stream() {
  if (streamTask_) streamTask_->request_stop();
  const unsigned generation = ++generation_;
  isStreaming_ = true;
  errorMessage_.reset();
  emit stateChanged();
  std::vector<AIChatMessage> conversation(messages_.begin(), messages_.end() - 1);
  const std::size_t target = messages_.size() - 1;
  streamTask_ = startAIRequest(
      this, hooks_, std::move(conversation),
      [this, generation, target](const std::string& piece) {
        if (generation != generation_ || target >= messages_.size()) return;
        messages_[target].content += piece;
        emit messageGrew(int(target), qs(piece));
      },
      [this, generation](const AIResult<std::string>& result) {
        if (generation != generation_) return;
        if (!result && !result.error().isCancellation()) errorMessage_ = result.error().localizedDescription();
        isStreaming_ = false;
        emit stateChanged();
      });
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

void AIResultWindowController::windowWillClose() { viewModel_->stop(); }

}  // namespace quorvane
