// The Codex hand-off of files, captures and recognised text.
#include <gio/gio.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QThreadPool>
#include <memory>

#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/app/app_delegate.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

// Whether the desktop has an application for codex:// links.
bool codexHandlerInstalled() {
  // GLib hands over a reference, which has to be dropped again; only the handler's existence
  // matters here.
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("codex");
  if (!handler) return false;
  g_object_unref(handler);
  return true;
}

bool openDraftURL(const std::string& url) {
  GError* error = nullptr;
  bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  // GLib sets the error only on failure and leaves freeing it to the caller. The reason is
  // dropped, and the caller learns only that the launch failed.
  if (error) g_error_free(error);
  return opened;
}

std::optional<std::filesystem::path> chooseWorkspace(const std::optional<std::filesystem::path>& start) {
  // The desktop's folder chooser has no message area: the message goes into its title.
  const std::string title = localized("选择 Codex 项目文件夹", "Choose a Codex Project Folder") + " — " +
                            localized("选择草稿要使用的工作目录。", "Choose the working directory for the draft.");
  QFileDialog dialog(nullptr, QString::fromStdString(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(localized("打开草稿", "Open Draft")));
  // Only where the dialog opens; the user may choose any other folder.
  if (start) dialog.setDirectory(QString::fromStdString(start->string()));
  dialog.activateWindow();
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace

void ZandrellAppDelegate::askCodex(const CodexDraftMaterial& material) {
  if (QApplication::activeModalWidget()) return;
  const std::string title = localized("无法在 Codex 中提问", "Could Not Open Codex");
  // Checked before the folder chooser, so nobody picks a folder for a draft that could not be
  // opened.
  if (!codexHandlerInstalled()) {
    showErrorAlert(title, CodexDraftError::desktopUnavailable().localizedDescription());
    return;
  }
  // Shared because a BackgroundJob can only be moved, while the thread pool's std::function needs
  // a lambda it can copy.
  auto job = std::make_shared<BackgroundJob>(beginBackgroundJob());
  auto root = commonProjectRoot(material.files);
  std::filesystem::path workspace;
  // The chooser is skipped only when nothing is marked as reading and the files have a common
  // root.
  if (!material.reading && root) {
    workspace = *root;
  } else {
    if (QApplication::activeModalWidget()) {
      job->release();
      returnToBackground();
      return;
    }
    // The folder of the last opened draft wins over the files' common root as the starting point.
    auto chosen = chooseWorkspace(lastCodexWorkspace ? lastCodexWorkspace : root);
    if (!chosen) {
      job->release();
      returnToBackground();
      return;
    }
    workspace = *chosen;
  }
  QPointer<ZandrellAppDelegate> self(this);
  const std::filesystem::path temporary = QDir::tempPath().toStdString();  // TMPDIR or /tmp
  // The draft is built on a worker thread. The delegate is not touched there, only its QPointer is
  // carried along.
  QThreadPool::globalInstance()->start([self, job, material, workspace, temporary, title] {
    auto draft = std::make_shared<std::expected<CodexDraft, CodexDraftFailure>>(
        makeCodexDraft(material, workspace, temporary));
    // Posted to the application object rather than the delegate, so it still runs when the
    // delegate is gone. The job's counter is a plain int and must be changed on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, job, draft, workspace, title] {
          job->release();
          if (!self) return;
          if (!*draft) {
            self->showErrorAlert(title, draft->error().localizedDescription());
            return;
          }
          if (openDraftURL((*draft)->url)) {
            // Remembered only once the link has opened, so a failed attempt leaves the earlier
            // folder as the next starting point.
            self->lastCodexWorkspace = workspace;
            self->returnToBackground();
            return;
          }
          // The link did not open, so the draft's context folder has no reader and is removed. A
          // failed removal is ignored: the alert about the launch matters more.
          if ((*draft)->contextDirectory) {
            std::error_code ignored;
            std::filesystem::remove_all(*(*draft)->contextDirectory, ignored);
          }
          self->showErrorAlert(title, CodexDraftError::cannotOpen().localizedDescription());
        },
        Qt::QueuedConnection);
  });
}

}  // namespace quorvane
