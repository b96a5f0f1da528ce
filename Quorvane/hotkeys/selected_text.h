#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

namespace quorvane {

// The text selected in the frontmost application, delivered later on the main loop while
// `context` lives; nothing when no text is selected or it cannot be read.
void readSelectedText(QObject* context, std::function<void(std::optional<std::string>)> done);

}  // namespace quorvane
