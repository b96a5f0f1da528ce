// AI requests: explaining a text or a capture, the selection chat, document summaries.
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <memory>

#include "Quorvane/ai/ai_result_window_controller.h"
#include "Quorvane/ai/document_extractor.h"
#include "Quorvane/ai/outside_text.h"
#include "Quorvane/app/app_delegate.h"
#include "Quorvane/ui/toast_hud.h"
#include "platform/process/memory.h"
#include "Quorvane/filetools/secret_redactor.h"
#include "Quorvane/hotkeys/selected_text.h"
#include "Quorvane/textrecognition/text_recognition.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Runs `work` on the shared pool, then `done` with its result on the GUI thread while the
// delegate lives. The job is held until then.
template <typename Result>
void runOffGUIThread(ZandrellAppDelegate& delegate, BackgroundJob job, std::function<Result()> work,
                     std::function<void(ZandrellAppDelegate&, Result)> done) {
  // Guards against the delegate being deleted while the work runs: the pointer then reads null on
  // the GUI thread and done is skipped.
  QPointer<ZandrellAppDelegate> self(&delegate);
  // Both lambdas may be copied on their way through the pool and the event queue; sharing the job
  // makes every copy refer to the same one.
  auto heldJob = std::make_shared<BackgroundJob>(std::move(job));
  QThreadPool::globalInstance()->start([self, heldJob, work = std::move(work), done = std::move(done)] {
    auto result = std::make_shared<Result>(work());
    // Posted to the application object, not to the delegate, so the job is still released when the
    // delegate has gone in the meantime.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, heldJob, done, result] {
          // The job ends before done runs, so done itself has to open a window or show a toast if
          // the application is to stay up.
          heldJob->release();
          if (self) done(*self, std::move(*result));
        },
        Qt::QueuedConnection);
  });
}

// Models whose names say they read images as well as text.
bool modelSeesImages(std::string model) {
  // Lower-cased first so that "GPT-4o-mini" matches the mark "gpt-4o". The unsigned char parameter
  // matters: passing tolower a negative char is undefined.
  std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* mark : {"vision", "vl", "gpt-4o", "gemini", "claude"}) {
    // A mark counts anywhere in the name, so "gpt-4o-mini" gives true and "gpt-4" gives false.
    if (model.find(mark) != std::string::npos) return true;
  }
  return false;
}

// What the pool thread hands to the GUI thread. Short text and an image can both be set; an unset
// image means the request goes out as text alone.
struct CaptureReading {
  std::string text;
  std::optional<std::string> image;
};

}  // namespace

// The controller is listed before the window is presented, because the list is its only owner and
// hasOpenWindows() counts it from there. Notice and window are in place before the request starts.
void ZandrellAppDelegate::openAIResultWindow(const std::string& title, const std::string& system,
                                             const std::string& user, std::optional<std::string> image,
                                             std::optional<std::string> notice) {
  makeRoomForWindow(aiResultControllers, "AI");
  QPointer<ZandrellAppDelegate> self(this);
  auto* controller = new AIResultWindowController(qs(title), [self](FeatureWindowController* c) {
    if (!self) return;
    // Connected before the removal below, since leaving the list can end the controller's life and
    // the destroyed signal would then be missed.
    returnMemoryOnceGone(c);
    self->removeClosedController(c, self->aiResultControllers);
  });
  aiResultControllers.append(controller);
  controller->viewModel().setNotice(std::move(notice));
  presentWindow(*controller->window());
  controller->viewModel().start(system, user, std::move(image));
}

// Text from outside is bounded before it joins the prompt, and the window carries a notice only if
// something was cut.
void ZandrellAppDelegate::openAIExplainWindow(const std::string& text, const std::string& title) {
  auto bounded = boundOutsideText(text);
  openAIResultWindow(
      title,
      localized("你是一个简洁专业的技术与效率助手，请用中文清晰解释用户提供的文本，并支持后续多轮追问。",
                "You are a concise, helpful assistant. Explain the provided text clearly."),
      localized("请分析并解释以下内容：\n\n", "Please explain the following text:\n\n") + bounded.text, std::nullopt,
      bounded.cut ? std::optional(outsideTextCutNotice()) : std::nullopt);
}

// Makes the list one shorter than the limit so the caller can append. With 8 entries the first
// live one is closed and removed, 7 stay, and the new window is the eighth again.
void ZandrellAppDelegate::makeRoomForWindow(ControllerList& list, std::string_view kind) {
  std::size_t index = 0;
  while (list.size() >= kMaximumTextWindows) {
    // The index moves only past entries without a controller. After a removal the next oldest
    // slides into the same place, so it must not advance then.
    auto* oldest = list.at<FeatureWindowController>(index);
    if (!oldest) {
      ++index;  // an entry whose controller is already gone
      continue;
    }
    logger.notice("At most {} {} windows stay open; closing the oldest", kMaximumTextWindows,
                  Public(kind));
    oldest->close();
    // Also when the window had already reported its closing.
    list.remove(oldest);
  }
}

void returnMemoryOnceGone(QObject* controller) {
  // Closed windows leave many small blocks behind: once the controller is gone, their pages go
  // back to the system.
  if (!controller) return;
  // The destroyed signal is sent from inside the destructor, when the object's memory is still in
  // use. The queued call runs on a later turn of the event loop, after the delete has finished.
  QObject::connect(controller, &QObject::destroyed, qApp, [] {
    QMetaObject::invokeMethod(qApp, &returnFreedMemory, Qt::QueuedConnection);
  });
}

void ZandrellAppDelegate::explainText(const std::string& text) {
  openAIExplainWindow(text, localized("AI 深度解读", "AI Explanation"));
}

void ZandrellAppDelegate::explainCapturedImage(const QImage& image) {
  auto job = beginBackgroundJob();
  toast().show(localized("正在提取截图文字并发送给 AI…", "Extracting text for AI…"), std::nullopt, "sparkles",
               systemColor(SystemColor::purple), 1.0);
  // Read here on the GUI thread, so the pool thread never touches the delegate and a later change
  // of model does not affect this capture.
  const bool seesImages = modelSeesImages(preferences().ai.model);
  runOffGUIThread<CaptureReading>(
      *this, std::move(job),
      [image, seesImages] {
        CaptureReading reading;
        auto recognised = recognizeText(image, false);
        // Failed recognition leaves the text empty, which counts as 0 characters below and so lets
        // the image stand in for it.
        if (recognised) reading.text = recognised->fullText;
        // The picture goes along only when there is little text to go by: 19 characters still send
        // it, 20 send the text alone.
        if (seesImages && graphemeCount(reading.text) <= 19) reading.image = pngBase64(image, 1400);
        return reading;
      },
      [](ZandrellAppDelegate& self, CaptureReading reading) {
        // Reached without text when no image was attached, as with a text-only model. The toast's
        // end takes the application back to the background.
        if (reading.text.empty() && !reading.image) {
          self.showClosingToast(localized("未识别到文字，且当前模型不支持看图", "No text found and model is text-only"),
                                localized("请切换多模态模型或截取含文字区域", "Switch to a vision model or capture text"),
                                "exclamationmark.triangle.fill", SystemColor::orange, 2.2);
          return;
        }
        auto bounded = boundOutsideText(reading.text);
        // With no text the prompt speaks of the screenshot itself; otherwise the bounded text
        // follows the instruction.
        std::string user =
            reading.text.empty()
                ? localized("请分析并解释这张截图中的核心内容与要点。", "Please explain the key points in this screenshot.")
                : localized("以下是从截图中通过本地 OCR 提取的文字内容，请分析、翻译或解释其核心要点：\n\n",
                            "Here is the text extracted via offline OCR from a screenshot. Please explain its key points:\n\n") +
                      bounded.text;
        self.openAIResultWindow(
            localized("AI 截图解释", "AI Image Explanation"),
            localized("你是一个简洁专业的技术与效率助手，请用中文清晰解释用户提供的截图内容。",
                      "You are a concise, helpful assistant explaining the provided screenshot."),
            user, std::move(reading.image), bounded.cut ? std::optional(outsideTextCutNotice()) : std::nullopt);
      });
}

void ZandrellAppDelegate::summarizeDocument(const std::filesystem::path& url, BackgroundJob job) {
  // Taken before the work leaves this thread, since both the error and the window's title need it.
  const std::string name = url.filename().string();
  runOffGUIThread<DocumentText>(
      *this, std::move(job),
      [url, name]() -> DocumentText {
        // Judged by what the path resolves to, so a link to a key file counts as the key file.
        if (refersToSensitiveSecretFile(url)) {
          // A blocked file returns as an ordinary error, so it ends in the same toast as a failed
          // extraction and its text never reaches a prompt.
          return std::unexpected(DocumentExtractorError::sensitiveFileBlocked(name));
        }
        // Redacted inside, before the text is cut.
        return extractDocumentText(url);
      },
      [name](ZandrellAppDelegate& self, DocumentText text) {
        if (!text) {
          self.showClosingToast(localized("无法读取文档", "Document Extraction Failed"),
                                text.error().localizedDescription(), "exclamationmark.triangle.fill",
                                SystemColor::orange, 2.4);
          return;
        }
        // The text is not bounded again here, as the extraction has already cut it.
        self.openAIResultWindow(
            "AI \u2014 " + name,
            localized("你是一个高效的文档速览助手，请提炼核心结论、关键数据与待办要点。",
                      "You are a concise document summarization assistant."),
            localized("请速览总结以下文档（" + name + "）：\n\n", "Please summarize this document (" + name + "):\n\n") +
                *text,
            std::nullopt);
      });
}

void ZandrellAppDelegate::runSelectionAI() {
  QPointer<ZandrellAppDelegate> self(this);
  // The selection arrives through a callback, by which time the delegate may be gone.
  readSelectedText(this, [self](std::optional<std::string> text) {
    if (!self) return;
    // No selection and an empty one are treated alike: a chat opens with a greeting in place of
    // the text.
    if (text && !text->empty()) {
      self->openAIExplainWindow(*text, localized("AI 划词对话与解释", "AI Selection Chat"));
    } else {
      self->openAIExplainWindow(localized("你好，请告诉我你想问什么。", "Hello!"),
                                localized("AI 对话", "AI Chat"));
    }
  });
}

}  // namespace quorvane
