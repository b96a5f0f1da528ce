#include "Quorvane/hotkeys/window_manager.h"

#include "shared/app_logger.h"

namespace quorvane {

WindowManager& WindowManager::shared() {
  static WindowManager instance;
  return instance;
}

void WindowManager::perform(WindowArrangeAction action) {
  appLogger()
      .notice("Window arrangement ({}) is not available in this build", Public(rawValue(action)));
}

}  // namespace quorvane
