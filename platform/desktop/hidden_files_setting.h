#pragma once

#include <memory>
#include <optional>
#include <string>

typedef struct _GSettings GSettings;
typedef struct _GSettingsBackend GSettingsBackend;

namespace quorvane {

// The GSettings key behind Files' hidden-files view. Files 43 keeps it in GTK 4's
// file-chooser settings (Ctrl+H writes it) and applies every change live.
struct HiddenFilesSetting {
  std::string schemaID = "org.gtk.gtk4.Settings.FileChooser";
  std::string key = "show-hidden";
  // Null: the desktop's own settings backend.
  GSettingsBackend* backend = nullptr;
};

struct GSettingsUnref {
  void operator()(GSettings* settings) const;
};
using GSettingsPtr = std::unique_ptr<GSettings, GSettingsUnref>;

// The settings that hold the key, or null when the schema is missing, relocatable, or holds
// the key with another type (GSettings aborts on an unknown schema or key, so both are looked
// up first).
GSettingsPtr openHiddenFilesSetting(const HiddenFilesSetting& setting = {});

// The key's current value; nothing when it is not usable here.
std::optional<bool> readHiddenFilesSetting(const HiddenFilesSetting& setting = {});

}  // namespace quorvane
