// Offline text recognition of captures, pinned images and image files, and the OCR result window.
#include <QCoreApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <thread>

#include <memory>

#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/app/app_delegate.h"
#include "Quorvane/app/more_copy_flow.h"
#include "Quorvane/app/recognition_flows.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/filetools/file_walk.h"
#include "Quorvane/textrecognition/ocr_result_window_controller.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

void showProgressToast(ZandrellAppDelegate& delegate) {
  delegate.toast().show(localized("正在离线识别文字…", "Recognizing Text Offline…"), std::nullopt, "text.viewfinder",
                        systemColor(SystemColor::orange), 1.0);
}

// Runs `work` on the shared pool and hands its value to `done` on the GUI thread, unless the
// delegate is gone by then. The job ends when the result is back.
template <typename T>
void recognizeInBackground(ZandrellAppDelegate& delegate, std::function<T()> work,
                           std::function<void(ZandrellAppDelegate&, T)> done) {
  // Tested only in the lambda that runs on the GUI thread; the worker merely carries it along.
  QPointer<ZandrellAppDelegate> self(&delegate);
  // Held by both lambdas, so the job lasts from this call, through the wait for a pool thread,
  // until the result is back.
  auto job = std::make_shared<BackgroundJob>(delegate.beginBackgroundJob());
  QThreadPool::globalInstance()->start([self, job, work = std::move(work), done = std::move(done)]() mutable {
    // The shared pointer lets the inner lambda, which is not mutable, still move the value out
    // into `done` instead of copying it.
    auto value = std::make_shared<T>(work());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, job, value, done = std::move(done)] {
          // Released before `done` and also when the delegate is gone, so the job has ended by the
          // time `done` decides what to show.
          job->release();
          if (self) done(*self, std::move(*value));
        },
        Qt::QueuedConnection);
  });
}

// Separates an engine that cannot run, which would fail for every file, from errors that belong to
// a single file.
bool isEngineError(const OCRError& error) {
  return error.kind == OCRErrorKind::languagePackMissing || error.kind == OCRErrorKind::engineFailed;
}

}  // namespace

std::string captureOCRTitle() { return localized("截图离线提字 (OCR)", "Capture Offline OCR"); }
std::string pinnedImageOCRTitle() { return localized("贴图离线提字", "Pinned Image OCR"); }

std::string imageFilesOCRTitle(const std::vector<std::filesystem::path>& urls) {
  if (urls.size() == 1) return "OCR — " + lastPathComponent(urls.front());
  const std::string n = std::to_string(urls.size());
  return localized("图片离线提字（" + n + " 张）", "Offline OCR (" + n + " images)");
}

// One file is read in place with table mode, and its error is returned whatever its kind. Several
// files are shared out among reader threads without table mode; of their errors only those of the
// engine are kept, and the texts are joined in the order of `urls`, not in the order they finish.
ImageFilesRecognition recognizeImageFiles(const std::vector<std::filesystem::path>& urls,
                                          RecognitionProgress* progress) {
  ImageFilesRecognition out;
  if (urls.empty()) return out;
  if (urls.size() == 1) {
    auto result = recognizeTextInFile(urls.front(), true);
    // Counted on failure too, so the progress reaches its end either way.
    if (progress) progress->done = 1;
    if (!result) {
      out.error = result.error();
      return out;
    }
    out.text = std::move(result->fullText);
    out.table = std::move(result->table);
    return out;
  }
  // One slot per file. Each reader writes only the slots whose index it drew, so the texts need no
  // lock and keep their order.
  std::vector<std::string> texts(urls.size());
  // Each increment hands an index to exactly one reader. For 10 files there are min(4, 10) = 4
  // readers; each draws one index past the end before it stops, so the counter ends at 14 if
  // nothing is cancelled.
  std::atomic<std::size_t> next = 0;
  std::mutex lock;
  {
    // The jthreads join when this block ends. That makes the plain reads of `texts` and `out`
    // below valid, and it keeps the locals the readers refer to alive until they are done.
    std::vector<std::jthread> readers;
    for (std::size_t r = 0; r < std::min(kFilesReadAtOnce, urls.size()); ++r) {
      readers.emplace_back([&] {
        // Looked at between files: a file already being read is finished and its text kept.
        while (!(progress && progress->cancelled)) {
          const std::size_t i = next++;
          if (i >= urls.size()) return;
          auto result = recognizeTextInFile(urls[i], false);
          if (result) {
            texts[i] = std::move(result->fullText);
          } else if (isEngineError(result.error())) {
            // Files that are not images or hold no text are skipped; an engine that cannot run
            // is not a file's fault and is reported when nothing could be read.
            std::lock_guard guard(lock);
            // The first engine error stays; later ones from other readers do not replace it.
            if (!out.error) out.error = result.error();
          }
          // Skipped and failed files count as well, so without a cancellation `done` ends at the
          // number of files.
          if (progress) ++progress->done;
        }
      });
    }
  }
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // Files without text leave no heading. With "Hi" from a.png, nothing from b.png and "Yo" from
    // c.png the result is "=== a.png ===\nHi\n\n=== c.png ===\nYo".
    if (texts[i].empty()) continue;
    if (!out.text.empty()) out.text += "\n\n";
    out.text += "=== " + lastPathComponent(urls[i]) + " ===\n" + texts[i];
  }
  if (!out.text.empty()) out.error.reset();
  return out;
}

// The image goes into both lambdas, for the reading and later for the result window; QImage shares
// its pixels between copies, so this costs little. The three endings are a toast for an error, a
// toast for no text, and the window.
void ZandrellAppDelegate::recognizeCapturedImage(const QImage& image, std::optional<std::string> title) {
  showProgressToast(*this);
  const std::string windowTitle = title ? *title : captureOCRTitle();
  recognizeInBackground<OCRRecognition>(
      *this, [image] { return recognizeText(image, true); },
      [image, windowTitle](ZandrellAppDelegate& self, OCRRecognition result) {
        if (!result) {
          self.showClosingToast(localized("识别失败", "OCR Failed"), result.error().localizedDescription(),
                                "exclamationmark.triangle.fill", SystemColor::orange, 1.6);
        } else if (result->fullText.empty()) {
          self.showClosingToast(localized("未识别到文字", "No Text Found"), std::nullopt, "text.viewfinder",
                                SystemColor::orange, 1.6);
        } else {
          self.showOCRResult(windowTitle, result->fullText, std::move(result->table), {}, image);
        }
      });
}

namespace {

// The window of a recognition of several files that takes more than a second: it shows the
// progress, and closing it stops the work.
struct ProgressWindow {
  // Also held by the worker, which may still be reading when the window has been closed.
  std::shared_ptr<RecognitionProgress> progress;
  // Null until the delayed window opens, and again once it is destroyed.
  QPointer<OCRResultWindowController> controller;
  // A plain bool, as it is read and written on the GUI thread alone.
  bool finished = false;
};

constexpr auto kProgressAfter = std::chrono::seconds(1);
constexpr int kProgressIntervalMs = 200;

}  // namespace

// Two things race here on the GUI thread: the result and the one-second delay. If the result comes
// first, `finished` keeps the progress window from opening; if the delay comes first, the result
// goes into the window that is already there.
void ZandrellAppDelegate::recognizeImages(const std::vector<std::filesystem::path>& urls) {
  showProgressToast(*this);
  auto watch = std::make_shared<ProgressWindow>();
  watch->progress = std::make_shared<RecognitionProgress>();
  auto progress = watch->progress;
  recognizeInBackground<ImageFilesRecognition>(
      *this, [urls, progress] { return recognizeImageFiles(urls, progress.get()); },
      [urls, watch](ZandrellAppDelegate& self, ImageFilesRecognition result) {
        // Set before anything else, so neither the delayed opening nor a late timer tick shows
        // progress after the result.
        watch->finished = true;
        if (watch->progress->cancelled) return;  // its window was closed
        OCRResultWindowController* window = watch->controller;
        // The progress window becomes the result window. The table is not passed on because this
        // window exists only for several files, which are read without table mode.
        if (!result.text.empty() && window) {
          const bool autoCopied = self.preferences().ocrAutoCopyToClipboard && copyTextToClipboard(result.text);
          window->viewModel().finishRecognition(std::move(result.text), autoCopied);
          return;
        }
        // No text came, so the waiting window goes and a toast says why. The cancel flag was
        // tested above, so setting it through this close changes nothing.
        if (window) window->close();
        if (result.text.empty() && result.error) {
          // The one file's reason (or the engine's), not a misleading "no text".
          self.showClosingToast(localized("识别失败", "OCR Failed"), result.error->localizedDescription(),
                                "exclamationmark.triangle.fill", SystemColor::orange, 1.6);
        } else if (result.text.empty()) {
          self.showClosingToast(localized("未识别到文字", "No Text Recognized"), std::nullopt, "text.viewfinder",
                                SystemColor::orange, 1.6);
        } else {
          self.showOCRResult(imageFilesOCRTitle(urls), result.text, std::move(result.table), urls, std::nullopt);
        }
      });
  // A single file has no intermediate progress to show, as its count can only go from 0 to 1.
  if (urls.size() < 2) return;
  QPointer<ZandrellAppDelegate> self(this);
  scheduler_.after(kProgressAfter, [self, watch, urls] {
    if (!self || watch->finished) return;
    OCRResultWindowController* window =
        self->showOCRResult(imageFilesOCRTitle(urls), {}, std::nullopt, urls, std::nullopt, true);
    watch->controller = window;
    const std::size_t total = urls.size();
    // Shows the current count at once; the first timer tick comes 200 ms later.
    window->viewModel().setProgress(watch->progress->done, total);
    // Closing only raises the flag; the readers notice it before they take their next file.
    window->onWillClose = [progress = watch->progress] { progress->cancelled = true; };
    // A child of the window, so the timer stops with it and its lambda does not outlive the raw
    // pointer it captured.
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [watch, total, window] {
      if (watch->finished) return;
      window->viewModel().setProgress(std::min(watch->progress->done.load(), total), total);
    });
    timer->start(kProgressIntervalMs);
  });
}

OCRResultWindowController* ZandrellAppDelegate::showOCRResult(const std::string& title, const std::string& text,
                                                              std::optional<OCRTable> table,
                                                              const std::vector<std::filesystem::path>& files,
                                                              std::optional<QImage> image, bool awaitingText) {
  // With awaitingText the text is still empty, so the clipboard is left alone until
  // recognizeImages has the result. The copy is tried only when the preference is on, and
  // autoCopied is true only when the clipboard took the text.
  const bool autoCopied = !awaitingText && preferences().ocrAutoCopyToClipboard && copyTextToClipboard(text);
  // Table mode needs a single picture: a capture or one file gives true, two files give false.
  const bool allowsTable = image.has_value() || files.size() == 1;
  QPointer<ZandrellAppDelegate> self(this);
  auto* controller = new OCRResultWindowController(
      {title, text, std::move(table), allowsTable, autoCopied},
      [self, files, image](const CodexDraftMaterial::Reading& reading) {
        if (self) self->askCodex(CodexDraftMaterial{files, image, reading});
      },
      [self](FeatureWindowController* closed) {
        if (self) self->removeClosedController(closed, self->ocrControllers);
      });
  // The list entry lasts until the close callback above removes it.
  ocrControllers.append(controller);
  presentWindow(*controller->window());
  return controller;
}

}  // namespace quorvane
