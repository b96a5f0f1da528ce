#pragma once

#include "shared/preferences.h"

namespace quorvane {

// The current preferences of the process, cheap while the file is unchanged.
QuorvanePreferences currentPreferences();

}  // namespace quorvane
