/*
 * Flips the hidden-files key in GSettings and keeps a small state file in step with it. toggle
 * opens the setting, writes the opposite value and then calls writeState. When the write is
 * refused it restores the earlier value first, and writeState reads the setting afresh.
 */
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

// A unique_ptr skips its deleter on null, so a missing user value needs no check before release.
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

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
  return readHiddenFilesSetting(setting).value_or(false);
}

void writeState(std::optional<bool> state, const HiddenFilesSetting& setting) {
  // value_or evaluates its argument even when a state is given, so the setting is read on every
  // call.
  const bool shown = state.value_or(isShowingHiddenFiles(setting));
  ensureSupportFolders();
  if (auto written = atomicWriteFile(supportFileURL("hidden_files_state"), shown ? "1" : "0");
      !written) {
    logger().error("Could not write the hidden-files state: {}", Public(written.error().message()));
  }
}

std::expected<bool, ToggleError> toggle(const HiddenFilesSetting& setting) {
  const GSettingsPtr settings = openHiddenFilesSetting(setting);
  if (!settings) {
    logger().error("The hidden-files setting {} is not installed", Public(setting.schemaID));
    writeState(std::nullopt, setting);
    return std::unexpected(ToggleError::preferenceWriteFailed);
  }
  const char* key = setting.key.c_str();
  // The user's own value, or none when the default applies, so a failure can put back
  // exactly what was there.
  const VariantPtr previous(g_settings_get_user_value(settings.get(), key));
  // The effective value is inverted, default included: with no user value and a default of false,
  // shown becomes true.
  const bool shown = !g_settings_get_boolean(settings.get(), key);

  if (g_settings_set_boolean(settings.get(), key, shown)) {
    // GSettings hands writes to its backend asynchronously; the sync waits for them before the
    // state file is updated.
    g_settings_sync();
    // Files follows the key live, so nothing has to be restarted.
    writeState(shown, setting);
    return shown;
  }

  logger().error("The hidden-files setting is not writable");
  if (previous) {
    g_settings_set_value(settings.get(), key, previous.get());
  } else {
    // Resetting lets the key follow its default again instead of pinning a copy of it as a user
    // value.
    g_settings_reset(settings.get(), key);
  }
  g_settings_sync();
  writeState(std::nullopt, setting);
  return std::unexpected(ToggleError::preferenceWriteFailed);
}

}  // namespace HiddenFilesToggle
}  // namespace quorvane
