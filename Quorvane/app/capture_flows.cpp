// What a capture turns into: copy, save and pin here; recognition, translation and AI go to
// their own flows.
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QLocale>
#include <variant>

#include "Quorvane/ui/activation.h"
#include "Quorvane/app/app_delegate.h"
#include "Quorvane/app/recognition_flows.h"
#include "Quorvane/capture/capture_image_output.h"
#include "Quorvane/capture/freeze_capture_controller.h"
#include "Quorvane/capture/pinned_image_panel.h"
#include "Quorvane/textrecognition/file_system_path.h"
#include "Quorvane/textrecognition/text_recognition.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/atomic_write.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

// Inherits the call operator of each lambda, so std::visit picks the one matching the alternative
// held. An alternative without a matching lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Why a screenshot could not be written, in the interface language (the system's own text is
// English only).
std::string saveFailureReason(const std::error_code& error) {
  // Only the number is compared, not the error's category, so the caller must pass an errno-style
  // code. On Linux a full disk gives 28, which matches no_space_on_device.
  switch (static_cast<std::errc>(error.value())) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return localized("没有在此文件夹中写入的权限。", "You don't have permission to write in this folder.");
    case std::errc::read_only_file_system:
      return localized("此位置是只读的。", "This location is read-only.");
    case std::errc::no_space_on_device:
    case std::errc::file_too_large:
      return localized("磁盘空间不足。", "There isn't enough space on the disk.");
    case std::errc::no_such_file_or_directory:
    case std::errc::not_a_directory:
      return localized("此文件夹已不存在。", "The folder no longer exists.");
    case std::errc::filename_too_long:
      return localized("文件名太长。", "The file name is too long.");
    case std::errc::is_a_directory:
      return localized("此名称已被一个文件夹使用。", "A folder already has this name.");
    // Anything else keeps its number for the user to quote: code 5 reads "The file could not be
    // written (error 5)."
    default:
      return localized("文件无法写入（错误 ", "The file could not be written (error ") +
             std::to_string(error.value()) + localized("）。", ").");
  }
}

// "Quorvane-20250314-093005.png": local time, digits in ASCII whatever the locale.
std::string proposedScreenshotName() {
  // Taken when saving starts, not when the screen was captured, and only to the second: two saves
  // begun within one second propose the same name.
  const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
  return "Quorvane-" + stamp.toStdString() + ".png";
}

}  // namespace

void ZandrellAppDelegate::startCapture(CaptureLaunchMode mode, CaptureTrigger trigger) {
  QPointer<ZandrellAppDelegate> self(this);
  // The user takes a second or more to select: time enough for engines to start, should the
  // capture end in recognition or translation.
  FreezeCaptureController::shared().onOverlayShown = [] { warmTextRecognition(); };
  FreezeCaptureController::shared().startCapture(
      mode,
      [self](const CaptureOutcome& outcome) {
        if (self) self->handleCaptureOutcome(outcome);
      },
      trigger);
}

// Sends each kind of result to its own flow. Only a cancelled capture returns to the background
// right here; copying and saving do so themselves once their dialogs are done.
void ZandrellAppDelegate::handleCaptureOutcome(const CaptureOutcome& outcome) {
  std::visit(
      Overloaded{
          [&](const CaptureOutcome::Copy& c) {
            copyCapturedImage(c.image, localized("截图已复制到剪贴板", "Screenshot Copied"),
                              std::to_string(c.image.width()) + " × " + std::to_string(c.image.height()));
          },
          [&](const CaptureOutcome::Save& s) { saveScreenshot(s.image); },
          [&](const CaptureOutcome::Pin& p) {
            QPointer<ZandrellAppDelegate> self(this);
            // Copied because the outcome is only borrowed for this call, while the panel's
            // callback needs the rectangle for as long as the panel lives.
            const QRectF pinRect = p.rect;
            auto* panel = new PinnedImagePanel(
                p.image, p.rect,
                [self, pinRect](PinnedImageAction action, const QImage& image) {
                  if (self) self->handlePinnedImageAction(action, image, pinRect);
                },
                [self](PinnedImagePanel* closed) {
                  if (self) self->removeClosedController(closed, self->pinnedPanels);
                });
            // Listed before it is shown, so that a close finds the entry it has to remove.
            pinnedPanels.append(panel);
            panel->present();
          },
          [&](const CaptureOutcome::Ocr& o) { recognizeCapturedImage(o.image); },
          [&](const CaptureOutcome::Translate& t) { showTranslateOverlay(t.image, t.rect); },
          [&](const CaptureOutcome::AiExplain& a) { explainCapturedImage(a.image); },
          [&](const CaptureOutcome::Cancelled&) { returnToBackground(); },
      },
      outcome.value);
}

void ZandrellAppDelegate::copyCapturedImage(const QImage& image, const std::string& title,
                                            std::optional<std::string> subtitle) {
  // Held across the retry alerts: a count above zero makes the background rules answer stay, so no
  // idle exit can cut the flow short.
  BackgroundJob job = beginBackgroundJob();
  while (true) {
    auto copied = copyPNGToPasteboard(image, *QApplication::clipboard());
    if (copied) {
      // Moving the subtitle inside the loop is fine because this branch leaves it; a failed round
      // still has the subtitle for the next try.
      showClosingToast(title, std::move(subtitle), "doc.on.clipboard.fill", SystemColor::green, 1.6);
      break;
    }
    if (!showRetryAlert(localized("无法复制图片", "Could Not Copy Image"), localizedDescription(copied.error()),
                        localized("重试", "Try Again"))) {
      break;
    }
  }
  // Released before the rules are asked: with this job still counted they would see 1 instead of 0
  // and answer stay.
  job.release();
  returnToBackground();
}

void ZandrellAppDelegate::saveScreenshot(const QImage& image) {
  BackgroundJob job = beginBackgroundJob();
  setActivationPolicy(ActivationPolicy::regular);
  // Fixed once for the whole flow, so a retry does not propose a later time.
  const std::string proposed = proposedScreenshotName();
  // One dialog for the whole flow: after a failed write it opens again where the user was.
  std::unique_ptr<QFileDialog> dialog;
  auto chooseName = [&]() -> std::optional<QString> {
    // When set, this callback replaces the dialog entirely; its nullopt ends the flow just as a
    // cancelled dialog does.
    if (chooseSaveLocation_) return chooseSaveLocation_(proposed);
    if (!dialog) {
      dialog = std::make_unique<QFileDialog>(nullptr, QString::fromStdString(localized("保存截图", "Save Screenshot")));
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      dialog->setMimeTypeFilters({QStringLiteral("image/png")});
      // A name typed without an extension gets one: "shot" becomes "shot.png".
      dialog->setDefaultSuffix(QStringLiteral("png"));
      // Not the working folder, which is "/" for a program the desktop started.
      dialog->setDirectory(QString::fromStdString(userDirOrHome("XDG_PICTURES_DIR").string()));
      dialog->selectFile(QString::fromStdString(proposed));
    }
    // Accepting without any file counts as cancelling, which also keeps front() off an empty list.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().front();
  };
  // The folder's own bytes, also where its name is not UTF-8 (the dialog shows such a byte as a
  // replacement character).
  auto choose = [&]() -> std::optional<std::filesystem::path> {
    auto name = chooseName();
    return name ? std::optional(fileSystemPath(*name)) : std::nullopt;
  };
  // Ends in three ways: the user cancels the choice, the file is written, or the user declines to
  // try again. Only the second shows a toast.
  while (auto target = choose()) {
    auto png = pngData(image);
    // Filled by whichever step failed, encoding or writing. The successful branch breaks out, so
    // the alert below is reached only with a reason to show.
    std::string failure;
    if (!png) {
      failure = localizedDescription(png.error());
    } else if (auto written = atomicWriteFile(*target, std::string_view(png->constData(), std::size_t(png->size())));
               !written) {
      failure = saveFailureReason(written.error());
    } else {
      // The toast names the file without its folder.
      showClosingToast(localized("截图已保存", "Screenshot Saved"), target->filename().string(),
                       "checkmark.circle.fill", SystemColor::green, 1.6);
      break;
    }
    if (!showRetryAlert(localized("无法保存截图", "Could Not Save Screenshot"), failure,
                        localized("重新选择位置", "Choose Location Again"))) {
      break;
    }
  }
  // Same order as in copyCapturedImage(): the job must be off the count before the background
  // rules look at it.
  job.release();
  returnToBackground();
}

void ZandrellAppDelegate::handlePinnedImageAction(PinnedImageAction action, const QImage& image,
                                                  const QRectF& pinRect) {
  // A pinned image goes through the same flows as a fresh capture, so a change to copying, saving
  // or explaining affects both. Copying differs in its title and in leaving out the pixel size.
  switch (action) {
    case PinnedImageAction::copy:
      return copyCapturedImage(image, localized("已复制贴图", "Pinned Image Copied"), std::nullopt);
    case PinnedImageAction::savePNG: return saveScreenshot(image);
    case PinnedImageAction::ocr: return recognizeCapturedImage(image, pinnedImageOCRTitle());
    // Anchored where it was pinned, even after the panel was moved or zoomed.
    case PinnedImageAction::translate: return showTranslateOverlay(image, pinRect);
    case PinnedImageAction::aiExplain: return explainCapturedImage(image);
  }
}

}  // namespace quorvane
