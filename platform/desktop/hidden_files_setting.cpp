/*
 * Opens a boolean GSettings key named by the caller and reads its value. The schema, its path, the
 * key and the key's type are checked before use, because GLib treats such mismatches as
 * programming errors, not as results; a failed check gives null or nullopt.
 */
#include "platform/desktop/hidden_files_setting.h"

#include <gio/gio.h>

namespace quorvane {

void GSettingsUnref::operator()(GSettings* settings) const { g_object_unref(settings); }

GSettingsPtr openHiddenFilesSetting(const HiddenFilesSetting& setting) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, setting.schemaID.c_str(), TRUE);
  if (!schema) return nullptr;
  // A relocatable schema has no path of its own and could not be opened without one.
  bool usable = g_settings_schema_get_path(schema) && g_settings_schema_has_key(schema, setting.key.c_str());
  if (usable) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, setting.key.c_str());
    usable = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
    g_settings_schema_key_unref(key);
  }
  GSettingsPtr settings(usable ? g_settings_new_full(schema, setting.backend, nullptr) : nullptr);
  // The settings object holds its own schema reference, so the local one can go.
  g_settings_schema_unref(schema);
  return settings;
}

std::optional<bool> readHiddenFilesSetting(const HiddenFilesSetting& setting) {
  const GSettingsPtr settings = openHiddenFilesSetting(setting);
  if (!settings) return std::nullopt;
  return g_settings_get_boolean(settings.get(), setting.key.c_str()) != FALSE;
}

}  // namespace quorvane
