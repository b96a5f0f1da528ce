/*
 * Returns a copy of the preferences, loaded through the process-wide store.
 */
#include "Quorvane/ui/app_preferences.h"

#include "shared/preferences_store.h"

namespace quorvane {

QuorvanePreferences currentPreferences() { return PreferencesStore::shared().load(); }

}  // namespace quorvane
