#pragma once

#include <cstdlib>
#include <filesystem>

namespace quorvane::testing {

// The blank templates as committed in the source tree.
inline std::filesystem::path sourceTemplates() {
  return std::filesystem::path(std::getenv("QUORVANE_SOURCE_DIR")) / "resources" / "Templates";
}

}  // namespace quorvane::testing
