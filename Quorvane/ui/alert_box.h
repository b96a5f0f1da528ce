#pragma once

#include <QString>
#include <string>

class QMessageBox;

namespace quorvane {

// The error alert has the standard look (the application's icon); the retry and confirmation
// alerts are warnings.
enum class AlertStyle { standard, warning };

// Narrowest informative text of an alert, in logical pixels: room for a folder path on a line.
inline constexpr int kAlertTextWidth = 460;

// Fills `box` as the application's alerts look: the window title "Quorvane", `title` as its
// message and `message` below it, a path in the message breaking only after a "/".
void prepareAlert(QMessageBox& box, AlertStyle style, const std::string& title,
                  const std::string& message);

// `text` with a line-break opportunity after each "/" that a word character follows, and none
// after a hyphen inside a path, so a long path wraps between its components, never inside one.
QString withPathBreaks(const QString& text);

}  // namespace quorvane
