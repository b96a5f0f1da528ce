// New files, templates, the custom new-file window and the clipboard saved as a file.
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <cerrno>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/filetools/clipboard_file.h"
#include "Quorvane/filetools/new_file.h"
#include "Quorvane/filetools/new_file_window.h"
#include "platform/desktop/reveal.h"
#include "shared/localization.h"
#include "shared/support_folders.h"

namespace quorvane {

namespace {

std::string fileName(const std::filesystem::path& file) { return file.filename().string(); }

}  // namespace

// Both ways to fail, a missing templates folder and a failed createBlankFile, leave the inner
// lambda as one result type, so a single alert covers them. A success is revealed in the file
// manager first and then named in the toast.
void ZandrellAppDelegate::performNewFile(const QuorvaneAction::NewFile& request) {
  auto create = [&]() -> NewFileResult<std::filesystem::path> {
    const auto templates = bundledTemplatesFolder();
    // A missing templates folder is turned into ENOENT on the blank template's name, so the code
    // below can describe it like any other file error.
    if (!templates) return std::unexpected(posixError(ENOENT, blankTemplateName(request.kind)));
    // Scoped to the lambda: the folder object is gone again before the alert or the reveal runs.
    WritableFolder folder(request.directory);
    return createBlankFile(request.kind, folder.url(), *templates);
  };
  const auto created = create();
  if (!created) {
    showErrorAlert(localized("无法新建文件", "Could Not Create File"),
                   localizedDescription(created.error(), request.directory) + "\n\n" +
                       localized("目标目录：", "Directory: ") + request.directory.string());
    return;
  }
  revealInFileManager(*created);
  showClosingToast(localized("已新建文件", "File Created"), fileName(*created), "doc.badge.plus",
                   SystemColor::green, 1.6);
}

// Unlike the other flows this one outlives the call: the window stays open, so what its callbacks
// need is held by shared or guarded pointers instead of locals.
void ZandrellAppDelegate::performCustomNewFile(const QuorvaneAction::CustomNewFile& request) {
  // Shared because the close callback must still reach the folder after this function has
  // returned.
  auto folder = std::make_shared<WritableFolder>(request.directory);
  QPointer<ZandrellAppDelegate> self(this);
  // The close callback names its own window, which exists only once it is built.
  auto window = std::make_shared<QPointer<QObject>>();
  // The two callbacks differ when the delegate is gone: a created file is still revealed, just
  // without a toast, and a closed window still releases its folder.
  auto* controller = new NewFileWindowController(
      folder->url(), bundledTemplatesFolder(),
      [self](const std::filesystem::path& file) {
        if (self) {
          self->onNewFileCreated(file);
        } else {
          revealInFileManager(file);
        }
      },
      [self, folder, window] {
        folder->release();
        if (self) self->onNewFileWindowClosed(folder, window->data());
      });
  *window = controller;
  // The list entry stays until onNewFileWindowClosed removes it, so the append has to come before
  // the window is shown and can be closed.
  newFileControllers.append(controller);
  presentWindow(*controller);
}

void ZandrellAppDelegate::performTemplateNewFile(const QuorvaneAction::TemplateNewFile& request) {
  // Kept in a local for the whole function, so it spans the creation, the alert and the reveal.
  WritableFolder folder(request.directory);
  auto created = createFileFromTemplate(request.templateName, folder.url(),
                                        sharedSupportFolder() / "Templates");
  if (!created) {
    showErrorAlert(localized("无法从模板新建文件", "Could Not Create from Template"),
                   localizedDescription(created.error()));
    return;
  }
  revealInFileManager(*created);
  showClosingToast(localized("已按模板新建", "Created from Template"), fileName(*created),
                   "doc.badge.gearshape", SystemColor::green, 1.6);
}

void ZandrellAppDelegate::performPasteClipboardFile(const QuorvaneAction::PasteClipboardFile& request) {
  WritableFolder folder(request.directory);
  // The clipboard owns the data behind mimeData(), so the snapshot is taken right here on the GUI
  // thread and the save works from that.
  const auto clipboard = ClipboardSnapshot::of(QGuiApplication::clipboard()->mimeData());
  auto saved = saveClipboardAsFile(clipboard, folder.url());
  if (!saved) {
    // A failure here is a toast and not the alert box of the file flows above, so the user has
    // nothing to dismiss.
    showClosingToast(localized("无法保存剪贴板", "Clipboard Save Failed"),
                     localizedDescription(saved.error()), "exclamationmark.triangle.fill",
                     SystemColor::orange, 2.0);
    return;
  }
  revealInFileManager(*saved);
  showClosingToast(localized("已将剪贴板存为文件", "Saved Clipboard as File"), fileName(*saved),
                   "clipboard.fill", SystemColor::green, 1.6);
}

void ZandrellAppDelegate::onNewFileCreated(const std::filesystem::path& file) {
  revealInFileManager(file);
  showClosingToast(localized("已新建文件", "File Created"), fileName(file), "doc.badge.plus",
                   SystemColor::green, 1.6);
}

void ZandrellAppDelegate::onNewFileWindowClosed(const std::shared_ptr<WritableFolder>& folder,
                                                QObject* controller) {
  if (folder) folder->release();
  // Null when the window object was destroyed before its close callback ran, since the callback
  // reads it through a QPointer; the list is then left as it is.
  if (controller) newFileControllers.remove(controller);
  returnToBackground();
}

}  // namespace quorvane
