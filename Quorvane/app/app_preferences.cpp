/*
 * Hands callers the default preferences; no stored values are consulted here.
 */
#include "Quorvane/app/app_preferences.h"

namespace quorvane {

QuorvanePreferences currentPreferences() { return QuorvanePreferences::defaults(); }

}  // namespace quorvane
