#pragma once

#include "platform/log/logger.h"

namespace quorvane {

// The application's own log ("local.quorvane", "app"), for shared code that only the
// application runs (creating folders and the token).
inline const Logger& appLogger() {
  static const Logger instance("local.quorvane", "app");
  return instance;
}

}  // namespace quorvane
