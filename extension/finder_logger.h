#pragma once

#include "platform/log/logger.h"

namespace quorvane {

// The extension's only logger.
inline const Logger& finderLogger() {
  static const Logger instance("local.quorvane.finder", "menu");
  return instance;
}

}  // namespace quorvane
