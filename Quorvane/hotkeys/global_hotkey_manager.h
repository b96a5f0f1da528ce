#pragma once

#include <functional>

#include "shared/active_hotkeys.h"
#include "shared/hotkey_id.h"
#include "shared/preferences.h"

namespace quorvane {

// The global shortcuts. This build registers none yet; the handler is kept for when it does.
class GlobalHotkeyManager {
 public:
  using Handler = std::function<void(HotkeyID)>;
  static GlobalHotkeyManager& shared();

  // Makes the registered shortcuts match the preferences; every press later calls `handler`
  // on the main loop. Failures are logged, never thrown.
  void registerHotkeys(const QuorvanePreferences& preferences, Handler handler);

  // The bindings actually registered, by hotkey name; the tray menu shows only these.
  ActiveHotkeys activeHotkeys;

 private:
  Handler handler_;
};

}  // namespace quorvane
