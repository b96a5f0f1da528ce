#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QClipboard;

namespace quorvane {

// The text selected in the frontmost application, delivered later on the main loop while
// `context` lives; nothing when no text is selected or it cannot be read. First the PRIMARY
// selection; when that holds no text, a simulated Ctrl+C (never into a terminal, where it would
// interrupt), after which the user's clipboard is put back when the copy changed it. Without a
// trusted X11 session: nothing, and no key is simulated.
void readSelectedText(QObject* context, std::function<void(std::optional<std::string>)> done);

// The clipboard's content in every format that could be read, in its order.
struct ClipboardFormats {
  std::vector<std::pair<QString, QByteArray>> formats;
  bool empty() const { return formats.empty(); }
};
ClipboardFormats snapshotClipboard(const QClipboard& clipboard);
// Puts the snapshot back; an empty one leaves the clipboard empty.
void restoreClipboard(QClipboard& clipboard, const ClipboardFormats& snapshot);

// How long the reader waits, for tests that need a slower peer.
struct SelectedTextTimings {
  std::chrono::milliseconds primaryTimeout{300};
  std::chrono::milliseconds modifierRelease{500};  // longest wait for the hotkey's keys to be let go
  std::chrono::milliseconds copyPoll{20};
  int copyPolls = 7;
};
void setSelectedTextTimings(const SelectedTextTimings& timings);

}  // namespace quorvane
