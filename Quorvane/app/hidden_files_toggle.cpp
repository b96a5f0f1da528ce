#include "Quorvane/app/hidden_files_toggle.h"

#include <gio/gio.h>

#include <memory>

#include "platform/log/logger.h"
#include "shared/atomic_write.h"
#include "shared/localization.h"
#include "shared/support_folders.h"

namespace quorvane {

namespace {

const Logger& logger() {
  static const Logger instance("local.quorvane", "hidden-files");
  return instance;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// GSettings aborts on an unknown schema or key, so both are looked up first; a schema that
// is missing, relocatable or holds the key with another type counts as absent.
SettingsPtr openSetting(const HiddenFilesSetting& setting) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  SchemaPtr schema(g_settings_schema_source_lookup(source, setting.schemaID.c_str(), TRUE));
  if (!schema || !g_settings_schema_get_path(schema.get()) ||
      !g_settings_schema_has_key(schema.get(), setting.key.c_str())) {
    return nullptr;
  }
  GSettingsSchemaKey* key = g_settings_schema_get_key(schema.get(), setting.key.c_str());
  const bool isBoolean =
      g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
  g_settings_schema_key_unref(key);
  if (!isBoolean) return nullptr;
  return SettingsPtr(g_settings_new_full(schema.get(), setting.backend, nullptr));
}

}  // namespace

namespace HiddenFilesToggle {

std::string localizedDescription(ToggleError error) {
  switch (error) {
    case ToggleError::preferenceWriteFailed:
      return localized("无法更新 Files 的隐藏文件设置。",
                       "Could not update Files’ hidden files setting.");
  }
  return {};
}

bool isShowingHiddenFiles(const HiddenFilesSetting& setting) {
  const SettingsPtr settings = openSetting(setting);
  return settings && g_settings_get_boolean(settings.get(), setting.key.c_str());
}

void writeState(std::optional<bool> state, const HiddenFilesSetting& setting) {
  const bool shown = state.value_or(isShowingHiddenFiles(setting));
  ensureSupportFolders();
  if (auto written = atomicWriteFile(supportFileURL("hidden_files_state"), shown ? "1" : "0");
      !written) {
    logger().error("Could not write the hidden-files state: {}", Public(written.error().message()));
  }
}

std::expected<bool, ToggleError> toggle(const HiddenFilesSetting& setting) {
  const SettingsPtr settings = openSetting(setting);
  if (!settings) {
    logger().error("The hidden-files setting {} is not installed", Public(setting.schemaID));
    writeState(std::nullopt, setting);
    return std::unexpected(ToggleError::preferenceWriteFailed);
  }
  const char* key = setting.key.c_str();
  // The user's own value, or none when the default applies, so a failure can put back
  // exactly what was there.
  const VariantPtr previous(g_settings_get_user_value(settings.get(), key));
  const bool shown = !g_settings_get_boolean(settings.get(), key);

  if (g_settings_set_boolean(settings.get(), key, shown)) {
    g_settings_sync();
    // Files follows the key live, so nothing has to be restarted.
    writeState(shown, setting);
    return shown;
  }

  logger().error("The hidden-files setting is not writable");
  if (previous) {
    g_settings_set_value(settings.get(), key, previous.get());
  } else {
    g_settings_reset(settings.get(), key);
  }
  g_settings_sync();
  writeState(std::nullopt, setting);
  return std::unexpected(ToggleError::preferenceWriteFailed);
}

}  // namespace HiddenFilesToggle
}  // namespace quorvane
