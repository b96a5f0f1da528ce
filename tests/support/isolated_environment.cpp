#include "tests/support/isolated_environment.h"

namespace quorvane::testing {

IsolatedEnvironment::IsolatedEnvironment() {
  std::filesystem::create_directories(dataHome());
  std::filesystem::create_directories(configHome());
  std::filesystem::create_directories(dir_.path() / "cache");
  data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dataHome().string());
  config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configHome().string());
  cache_ = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (dir_.path() / "cache").string());
}

}  // namespace quorvane::testing
