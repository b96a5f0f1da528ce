/*
 * Reports when the clipboard passes to another owner, and tells whether quitting now would lose
 * its content.
 */
#include "Quorvane/app/clipboard_guard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "Quorvane/ui/x11_selection.h"

namespace quorvane {

ClipboardGuard::ClipboardGuard(std::function<void()> onReleased) : onReleased_(std::move(onReleased)) {
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    // Changes of the mouse selection and our own new copies are not releases.
    if (mode == QClipboard::Clipboard && !QGuiApplication::clipboard()->ownsClipboard() && onReleased_) {
      onReleased_();
    }
  });
}

bool ClipboardGuard::needsKeeping() const {
  return QGuiApplication::clipboard()->ownsClipboard() && !clipboardManagerRunning();
}

bool ClipboardGuard::clipboardManagerRunning() {
  // An unanswered query counts as no manager, which errs towards waiting.
  return x11SelectionHasOwner("CLIPBOARD_MANAGER").value_or(false);
}

}  // namespace quorvane
