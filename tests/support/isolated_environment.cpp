/*
 * Creates the private folders before the XDG variables point at them, then links the desktop's
 * dconf folder into the new config folder if the environment names one.
 */
#include "tests/support/isolated_environment.h"

#include <cstdlib>

namespace quorvane::testing {

IsolatedEnvironment::IsolatedEnvironment() {
  std::filesystem::create_directories(dataHome());
  std::filesystem::create_directories(configHome());
  std::filesystem::create_directories(dir_.path() / "cache");
  data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dataHome().string());
  config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configHome().string());
  cache_ = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (dir_.path() / "cache").string());
  shareDesktopSettings(configHome());
}

void shareDesktopSettings(const std::filesystem::path& configHome) {
  const char* folder = std::getenv(kDesktopSettingsVariable);
  if (!folder || configHome.empty()) return;
  std::error_code error;
  const auto link = configHome / "dconf";
  // symlink_status looks at the link itself, so even a dangling dconf link counts as present and
  // is left alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(link, error))) return;
  std::filesystem::create_directories(configHome, error);
  std::filesystem::create_directory_symlink(folder, link, error);
}

}  // namespace quorvane::testing
