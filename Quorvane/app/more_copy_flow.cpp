// The directory tree and the merge for AI, computed off the GUI thread and copied to the
// clipboard.
#include "Quorvane/app/more_copy_flow.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <memory>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/filetools/directory_tree.h"
#include "Quorvane/filetools/file_walk.h"
#include "platform/process/memory.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

// A single path is shown by its last component, several by their count: three paths read "3
// items".
std::string treeSubtitle(const std::vector<std::filesystem::path>& urls) {
  if (urls.size() == 1) return lastPathComponent(urls.front());
  return std::to_string(urls.size()) + localized(" 个项目", " items");
}

// Starts with the file and token counts and adds a part for each kind of omission that occurred.
// Four files, 900 tokens and one redaction give "4 files · ~900 tokens · 1 secret(s) redacted".
std::string mergeSubtitle(const AIMergeResult& merge) {
  const std::string files = std::to_string(merge.includedFiles);
  const std::string tokens = std::to_string(merge.estimatedTokens);
  const std::string blocked = std::to_string(merge.skippedSensitiveFiles.size());
  const std::string redacted = std::to_string(merge.redactedSecrets);
  const bool chinese = prefersChinese();
  std::string text = chinese ? "共 " + files + " 个文件 · 约 " + tokens + " tokens"
                             : files + " files · ~" + tokens + " tokens";
  if (!merge.skippedSensitiveFiles.empty()) {
    text += chinese ? " · 已屏蔽 " + blocked + " 个敏感文件"
                    : " · " + blocked + " sensitive file(s) blocked";
  }
  if (merge.redactedSecrets >= 1) {
    text += chinese ? " · 已替换 " + redacted + " 处疑似密钥" : " · " + redacted + " secret(s) redacted";
  }
  if (merge.skippedUncheckedCount >= 1) {
    const std::string unchecked = std::to_string(merge.skippedUncheckedCount);
    text += chinese ? " · 已跳过 " + unchecked + " 个未能及时检查密钥的文件"
                    : " · " + unchecked + " file(s) skipped: not checked for secrets in time";
  }
  return text;
}

MoreCopyNotice copyFailedNotice() {
  return {localized("复制失败", "Copy Failed"),
          localized("系统剪贴板未能接收文本。", "The system clipboard did not accept the text."),
          "exclamationmark.triangle.fill", SystemColor::orange, 2.0};
}

}  // namespace

// Decides whether there is anything to copy. An empty tree or a merge that included no file gives
// none, so the clipboard keeps what it had. moreCopyNotice tests the same two conditions, and the
// two must stay in step.
std::optional<std::string> moreCopyClipboardText(const MoreCopyOutcome& outcome) {
  if (const auto* tree = std::get_if<std::string>(&outcome)) {
    if (tree->empty()) return std::nullopt;
    return *tree;
  }
  const auto& merge = std::get<AIMergeResult>(outcome);
  if (merge.includedFiles <= 0) return std::nullopt;
  return merge.markdown;
}

// The copied flag counts only when there was text to copy. An empty tree gives no notice, while a
// merge without files still gets one that tells why.
std::optional<MoreCopyNotice> moreCopyNotice(const MoreCopyOutcome& outcome,
                                             const std::vector<std::filesystem::path>& urls,
                                             bool copied) {
  if (const auto* tree = std::get_if<std::string>(&outcome)) {
    if (tree->empty()) return std::nullopt;
    if (!copied) return copyFailedNotice();
    return MoreCopyNotice{localized("已复制目录结构树", "Copied Directory Tree"), treeSubtitle(urls),
                          "list.bullet.indent", SystemColor::purple, 1.6};
  }
  const auto& merge = std::get<AIMergeResult>(outcome);
  if (merge.includedFiles > 0) {
    if (!copied) return copyFailedNotice();
    return MoreCopyNotice{localized("已合并复制代码（AI 脱敏）", "Merged Files for AI"),
                          mergeSubtitle(merge), "sparkles", SystemColor::purple, 2.2};
  }
  const std::string blocked = std::to_string(merge.skippedSensitiveFiles.size());
  // Only the first reason that applies is shown: with two blocked files and five unchecked ones,
  // the notice mentions just the two.
  std::string reason =
      !merge.skippedSensitiveFiles.empty()
          ? localized("已自动拦截 " + blocked + " 个敏感密钥文件", "Blocked " + blocked + " sensitive file(s)")
      : merge.skippedUncheckedCount > 0
          ? localized("已跳过未能及时检查密钥的文件",
                      "Skipped files that could not be checked for secrets in time")
          : localized("已跳过二进制或超大文件", "Skipped binary or oversized files");
  return MoreCopyNotice{localized("没有可合并的文本文件", "No Text Files to Merge"), std::move(reason),
                        "shield.lefthalf.filled", SystemColor::orange, 2.2};
}

bool copyTextToClipboard(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  // The read-back is compared with this converted value, not with the original bytes, so invalid
  // UTF-8 replaced during conversion does not count as a failed copy.
  const QString value = QString::fromStdString(text);
  clipboard->setText(value, QClipboard::Clipboard);
  // Qt reports no failure; what the clipboard hands back says whether it took the text.
  return clipboard->text(QClipboard::Clipboard) == value;
}

void finishMoreCopy(ZandrellAppDelegate& delegate, const MoreCopyOutcome& outcome,
                    const std::vector<std::filesystem::path>& urls,
                    const std::function<bool(const std::string&)>& copy) {
  const std::optional<std::string> text = moreCopyClipboardText(outcome);
  // Without text, copy is not called and copied stays false. The test of text below therefore
  // separates a refused copy, which is logged, from having nothing to copy.
  const bool copied = text && copy(*text);
  if (text && !copied) {
    delegate.logger.error("Copy failed: {}", Public("the clipboard did not accept the text"));
  }
  const std::optional<MoreCopyNotice> notice = moreCopyNotice(outcome, urls, copied);
  if (!notice) {
    delegate.returnToBackground();
    return;
  }
  delegate.showClosingToast(notice->title, notice->subtitle, notice->symbol, notice->tint,
                            notice->durationSeconds);
}

// Takes the paths and the job by value so that they outlive this call. The work runs on a pool
// thread, and its outcome is posted back to the application object's thread, where finishMoreCopy
// uses the clipboard and the delegate.
void ZandrellAppDelegate::performMoreCopy(MoreCopyMode mode, std::vector<std::filesystem::path> urls,
                                          BackgroundJob job) {
  QPointer<ZandrellAppDelegate> self(this);
  // The pool wants a copyable task; the job and the result travel in shared holders and are
  // released on the GUI thread.
  auto heldJob = std::make_shared<BackgroundJob>(std::move(job));
  auto items = std::make_shared<const std::vector<std::filesystem::path>>(std::move(urls));
  // The lambda is mutable so that heldJob and items can be moved, not copied, into the posted
  // call. The worker then keeps no reference that could make it the last owner of either.
  QThreadPool::globalInstance()->start([self, mode, heldJob, items]() mutable {
    auto outcome = std::make_shared<MoreCopyOutcome>(
        mode == MoreCopyMode::directoryTree ? MoreCopyOutcome(directoryTreeText(*items))
                                            : MoreCopyOutcome(mergeFilesForAI(*items)));
    // The receiver is the application object rather than the delegate, so the posted call does not
    // depend on the delegate still existing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, heldJob = std::move(heldJob), items = std::move(items), outcome] {
          // Released before self is tested, so the job ends even when the delegate is gone and the
          // outcome is dropped.
          heldJob->release();
          if (self) finishMoreCopy(*self, *outcome, *items);
          // Runs once this call's copies of the tree or the merge are gone.
          QMetaObject::invokeMethod(QCoreApplication::instance(), &returnFreedMemory,
                                    Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace quorvane
