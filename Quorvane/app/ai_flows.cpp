// AI requests: explaining a text or a capture, the selection chat, document summaries.
#include <QPointer>

#include "Quorvane/ai/ai_result_window_controller.h"
#include "Quorvane/app/app_delegate.h"
#include "Quorvane/hotkeys/selected_text.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void ZandrellAppDelegate::openAIExplainWindow(const std::string& text, const std::string& title) {
  QPointer<ZandrellAppDelegate> self(this);
  auto* controller = new AIResultWindowController(qs(title), [self](FeatureWindowController* c) {
    if (self) self->removeClosedController(c, self->aiResultControllers);
  });
  aiResultControllers.append(controller);
  presentWindow(*controller->window());
  controller->viewModel().start(
      localized("你是一个简洁专业的技术与效率助手，请用中文清晰解释用户提供的文本，并支持后续多轮追问。",
                "You are a concise, helpful assistant. Explain the provided text clearly."),
      localized("请分析并解释以下内容：\n\n", "Please explain the following text:\n\n") + text,
      std::nullopt);
}

void ZandrellAppDelegate::explainText(const std::string& text) {
  openAIExplainWindow(text, localized("AI 深度解读", "AI Explanation"));
}

void ZandrellAppDelegate::explainCapturedImage(const QImage&) {
  logger.notice("Explaining captures is not available in this build");
  returnToBackground();
}

void ZandrellAppDelegate::summarizeDocument(const std::filesystem::path&, BackgroundJob) {
  logger.notice("Document summaries are not available in this build");
}

void ZandrellAppDelegate::runSelectionAI() {
  QPointer<ZandrellAppDelegate> self(this);
  readSelectedText(this, [self](std::optional<std::string> text) {
    if (!self) return;
    if (text && !text->empty()) {
      self->openAIExplainWindow(*text, localized("AI 划词对话与解释", "AI Selection Chat"));
    } else {
      self->openAIExplainWindow(localized("你好，请告诉我你想问什么。", "Hello!"),
                                localized("AI 对话", "AI Chat"));
    }
  });
}

}  // namespace quorvane
