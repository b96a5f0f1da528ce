#pragma once

#include <string_view>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane::testing {

// Files' hidden-files setting without the desktop: a test copy of the
// org.gtk.gtk4.Settings.FileChooser schema (plus `extraSchemas`, <schema> elements) compiled
// into a private GSETTINGS_SCHEMA_DIR, over the in-memory GSettings backend. GLib reads both
// variables once per process, so create this before anything touches GSettings; ctest runs
// every test in its own process.
class FilesSettings {
 public:
  explicit FilesSettings(std::string_view extraSchemas = {});

  bool showHidden() const;
  void setShowHidden(bool shown) const;

 private:
  TempDir schemas_;
  ScopedEnv schemaDir_{"GSETTINGS_SCHEMA_DIR", schemas_.path().string()};
  ScopedEnv backend_{"GSETTINGS_BACKEND", "memory"};
};

}  // namespace quorvane::testing
