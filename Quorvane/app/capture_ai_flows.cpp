// What captures, pinned images, the selection and AI requests turn into.
#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/app/app_delegate.h"
#include "Quorvane/capture/freeze_capture_controller.h"
#include "Quorvane/hotkeys/selected_text.h"
#include "shared/localization.h"

namespace quorvane {

void ZandrellAppDelegate::handleCaptureOutcome(const CaptureOutcome& outcome) {
  if (!std::holds_alternative<CaptureOutcome::Cancelled>(outcome.value)) {
    logger.notice("Capture results are not available in this build");
  }
  returnToBackground();
}

void ZandrellAppDelegate::explainText(const std::string& text) {
  openAIExplainWindow(text, localized("AI 深度解读", "AI Explanation"));
}

void ZandrellAppDelegate::summarizeDocument(const std::filesystem::path&, BackgroundJob) {
  logger.notice("Document summaries are not available in this build");
}

void ZandrellAppDelegate::runSelectionTranslation() {
  // The answer may arrive after the delegate is destroyed; the QPointer is then null and the text
  // is dropped.
  QPointer<ZandrellAppDelegate> self(this);
  readSelectedText(this, [self](std::optional<std::string> text) {
    // A missing text is passed on as it is: unlike runSelectionAI(), there is no fallback at this
    // point.
    if (self) self->showTranslateOverlay(std::move(text));
  });
}

void ZandrellAppDelegate::runSelectionAI() {
  QPointer<ZandrellAppDelegate> self(this);
  readSelectedText(this, [self](std::optional<std::string> text) {
    if (!self) return;
    // No text and empty text count alike: both open the chat with a greeting in place of the
    // selection, so the request still leads to a window.
    if (text && !text->empty()) {
      self->openAIExplainWindow(*text, localized("AI 划词对话与解释", "AI Selection Chat"));
    } else {
      self->openAIExplainWindow(localized("你好，请告诉我你想问什么。", "Hello!"),
                                localized("AI 对话", "AI Chat"));
    }
  });
}

}  // namespace quorvane
