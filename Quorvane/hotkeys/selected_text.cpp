#include "Quorvane/hotkeys/selected_text.h"

#include <QTimer>

#include "shared/app_logger.h"

namespace quorvane {

void readSelectedText(QObject* context, std::function<void(std::optional<std::string>)> done) {
  appLogger().notice("Reading the selected text is not available in this build");
  QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
}

}  // namespace quorvane
