#pragma once

#include <QObject>
#include <functional>

namespace quorvane {

// Keeps a copy from being lost at an idle exit. On X11 the clipboard's content lives in its
// owner; when the owner quits it is gone unless a clipboard manager takes it over (Qt hands it
// to one at exit). Without a manager the application must wait until someone else owns the
// clipboard.
class ClipboardGuard final : public QObject {
 public:
  explicit ClipboardGuard(std::function<void()> onReleased);

  // True while we own clipboard content that nobody would keep after we quit.
  bool needsKeeping() const;

  static bool clipboardManagerRunning();

 private:
  std::function<void()> onReleased_;
};

}  // namespace quorvane
