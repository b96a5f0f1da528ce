#include "Quorvane/hotkeys/selected_text.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/log/logger.h"
#include "platform/x11/x11_keys.h"
#include "platform/x11/x11_selection.h"
#include "platform/x11/x11_session.h"
#include "platform/x11/x11_windows.h"
#include "shared/external_tool_catalog.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace quorvane {
namespace {

SelectedTextTimings& timings() {
  static SelectedTextTimings value;
  return value;
}

const Logger& logger() {
  static const Logger instance("local.quorvane", "selection");
  return instance;
}

// The selection's and the clipboard's text, as other programs wrote it: made valid UTF-8 here.
std::optional<std::string> nonEmptyTrimmed(std::string_view text) {
  std::string result = trimmed(decodeUTF8Replacing(text));
  if (result.empty()) return std::nullopt;
  return result;
}

// Whether the active window is a terminal, where Ctrl+C interrupts instead of copying.
bool activeWindowIsTerminal(x11::Connection& connection) {
  auto windows = x11::windowSystem(connection);
  const auto active = windows->activeWindow();
  if (!active) return false;
  auto info = windows->window(*active);
  return info && isTerminalWindowClass(info->instanceName, info->className);
}

// One run of the reader; deletes itself when it has answered.
class SelectedTextRead final : public QObject {
 public:
  SelectedTextRead(QObject* context, std::function<void(std::optional<std::string>)> done)
      : context_(context), done_(std::move(done)) {}

  void start() {
    connection_ = x11::Connection::qt();
    if (!x11::sessionState(connection_).trusted()) return finish(std::nullopt);
    QPointer<SelectedTextRead> self(this);
    x11::readSelectionText(*connection_, XCB_ATOM_PRIMARY, {timings().primaryTimeout, 16u << 20},
                           [self](std::expected<std::string, x11::X11Error> text) {
                             if (!self) return;
                             if (text) {
                               if (auto selected = nonEmptyTrimmed(*text)) return self->finish(selected);
                             } else if (text.error() != x11::X11Error::noConnection &&
                                        text.error() != x11::X11Error::wrongType) {
                               logger().notice("The selection could not be read: {}",
                                               Public(x11::describe(text.error())));
                             }
                             self->copyRoute();
                           });
  }

 private:
  void copyRoute() {
    if (activeWindowIsTerminal(*connection_)) return finish(std::nullopt);
    snapshot_ = snapshotClipboard(*QGuiApplication::clipboard());
    ownerBefore_ = clipboardOwner();
    waitForModifiers_.start();
    waitForReleasedModifiers();
  }

  // The hotkey's own keys are usually still held: Ctrl+C with Alt held would be Ctrl+Alt+C.
  void waitForReleasedModifiers() {
    auto held = x11::heldModifierKeys(*connection_);
    if (held && !held->empty() && waitForModifiers_.elapsed() < timings().modifierRelease.count()) {
      QTimer::singleShot(10, this, [this] { waitForReleasedModifiers(); });
      return;
    }
    // Notices of earlier clipboard changes still on their way must not count as the copy's: the
    // round trip above brought them in, this delivers them before we listen.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { changed_ = true; });
    if (auto posted = x11::postCopyKeystroke(*connection_); !posted) {
      logger().notice("Ctrl+C could not be sent: {}", Public(x11::describe(posted.error())));
      disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
      return finish(std::nullopt);
    }
    poll(0);
  }

  xcb_window_t clipboardOwner() {
    auto owner = connection_->reply(
        xcb_get_selection_owner(connection_->raw(), connection_->atom(x11::Atom::CLIPBOARD)),
        xcb_get_selection_owner_reply);
    return owner ? (*owner)->owner : XCB_NONE;
  }

  void poll(int done) {
    if (!changed_ && clipboardOwner() != ownerBefore_) changed_ = true;
    if (changed_ || done >= timings().copyPolls) return collect();
    QTimer::singleShot(timings().copyPoll, this, [this, done] { poll(done + 1); });
  }

  void collect() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    disconnect(clipboard, nullptr, this, nullptr);
    std::optional<std::string> text;
    // Nothing to put back when the copy changed nothing: the user's clipboard is untouched.
    if (changed_) {
      if (const QMimeData* data = clipboard->mimeData(); data && data->hasText()) {
        text = nonEmptyTrimmed(data->text().toStdString());
      }
      // Our claim on the clipboard carries Qt's last known server time; older than the copy's,
      // the server would ignore it. A fresh time first.
      QPointer<SelectedTextRead> self(this);
      connection_->requestServerTime([self, text](xcb_timestamp_t) {
        if (!self) return;
        restoreClipboard(*QGuiApplication::clipboard(), self->snapshot_);
        self->finish(text);
      });
      return;
    }
    finish(text);
  }

  void finish(std::optional<std::string> text) {
    // Always later, from the event loop, and only while the caller still exists.
    QTimer::singleShot(0, context_ ? context_.data() : this,
                       [done = std::move(done_), text = std::move(text), context = context_] {
                         if (context && done) done(text);
                       });
    deleteLater();
  }

  QPointer<QObject> context_;
  std::function<void(std::optional<std::string>)> done_;
  x11::Connection* connection_ = nullptr;
  ClipboardFormats snapshot_;
  bool changed_ = false;
  xcb_window_t ownerBefore_ = XCB_NONE;
  QElapsedTimer waitForModifiers_;
};

}  // namespace

void setSelectedTextTimings(const SelectedTextTimings& value) { timings() = value; }

ClipboardFormats snapshotClipboard(const QClipboard& clipboard) {
  ClipboardFormats snapshot;
  const QMimeData* data = clipboard.mimeData();
  if (!data) return snapshot;
  for (const QString& format : data->formats()) {
    // A format whose data cannot be read is not kept.
    QByteArray bytes = data->data(format);
    if (!bytes.isEmpty()) snapshot.formats.emplace_back(format, std::move(bytes));
  }
  return snapshot;
}

void restoreClipboard(QClipboard& clipboard, const ClipboardFormats& snapshot) {
  if (snapshot.empty()) {
    clipboard.clear();
    return;
  }
  auto* data = new QMimeData;
  for (const auto& [format, bytes] : snapshot.formats) data->setData(format, bytes);
  clipboard.setMimeData(data);
}

void readSelectedText(QObject* context, std::function<void(std::optional<std::string>)> done) {
  auto* read = new SelectedTextRead(context, std::move(done));
  read->start();
}

}  // namespace quorvane
