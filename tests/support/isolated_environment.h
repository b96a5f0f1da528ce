#pragma once

#include <filesystem>
#include <memory>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane::testing {

// A private home for one test: XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME point into a
// fresh temp folder, so support folders, preferences and autostart files never touch the user's.
class IsolatedEnvironment {
 public:
  IsolatedEnvironment();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path dataHome() const { return dir_.path() / "data"; }
  std::filesystem::path configHome() const { return dir_.path() / "config"; }
  // dataHome()/Quorvane
  std::filesystem::path sharedFolder() const { return dataHome() / "Quorvane"; }

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> data_, config_, cache_;
};

// While a GnomeShellDesktop runs it names its settings database here; a config folder made
// meanwhile shares it, so the programs a test starts read the desktop's GSettings.
inline constexpr const char* kDesktopSettingsVariable = "QUORVANE_TEST_DESKTOP_SETTINGS";
void shareDesktopSettings(const std::filesystem::path& configHome);

}  // namespace quorvane::testing
