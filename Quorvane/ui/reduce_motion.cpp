/*
 * Reads the desktop's animation switch through GSettings and returns its opposite, checking first
 * that the schema and key exist.
 */
#include "Quorvane/ui/reduce_motion.h"

#include <gio/gio.h>

namespace quorvane {

bool reduceMotion() {
  static constexpr const char* kSchema = "org.gnome.desktop.interface";
  static constexpr const char* kKey = "enable-animations";
  // g_settings_new aborts on an unknown schema, so look it up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (!schema) return false;
  // Reading an unknown key aborts as well, hence this check; the looked-up schema is a reference
  // of ours and is released whether or not the key exists.
  const bool hasKey = g_settings_schema_has_key(schema, kKey);
  g_settings_schema_unref(schema);
  if (!hasKey) return false;
  GSettings* settings = g_settings_new(kSchema);
  const bool animations = g_settings_get_boolean(settings, kKey);
  g_object_unref(settings);
  return !animations;
}

}  // namespace quorvane
