#include "Quorvane/hotkeys/global_hotkey_manager.h"

#include "shared/app_logger.h"

namespace quorvane {

GlobalHotkeyManager& GlobalHotkeyManager::shared() {
  static GlobalHotkeyManager instance;
  return instance;
}

void GlobalHotkeyManager::registerHotkeys(const QuorvanePreferences& preferences, Handler handler) {
  handler_ = std::move(handler);
  if (preferences.enableCaptureHotkeys || preferences.enableWindowHotkeys) {
    appLogger().notice("Global shortcuts are not available in this build");
  }
}

}  // namespace quorvane
