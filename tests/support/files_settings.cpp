/*
 * Compiles a small settings schema into a temporary folder, then reads and writes its show-hidden
 * key through GLib. The members set the environment variables before the constructor body runs, so
 * a first GLib lookup there already sees the new folder. The constructor throws if compiling fails
 * or if GLib had chosen its schema folders earlier.
 */
#include "tests/support/files_settings.h"

#include <gio/gio.h>

#include <stdexcept>
#include <string>

namespace quorvane::testing {

namespace {

constexpr const char* kFileChooser = "org.gtk.gtk4.Settings.FileChooser";
// Exists only in our folder: finding it proves GLib reads that folder.
constexpr const char* kMarker = "local.quorvane.test.Marker";

}  // namespace

FilesSettings::FilesSettings(std::string_view extraSchemas) {
  std::string xml = "<schemalist>\n"
                    "  <schema id=\"org.gtk.gtk4.Settings.FileChooser\""
                    " path=\"/org/gtk/gtk4/settings/file-chooser/\">\n"
                    "    <key name=\"show-hidden\" type=\"b\"><default>false</default></key>\n"
                    "  </schema>\n"
                    "  <schema id=\"local.quorvane.test.Marker\"/>\n";
  xml.append(extraSchemas).append("</schemalist>\n");
  schemas_.write("test.gschema.xml", xml);
  const std::string folder = schemas_.path().string();
  const char* argv[] = {"glib-compile-schemas", folder.c_str(), nullptr};
  gint status = 1;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    throw std::runtime_error("glib-compile-schemas failed");
  }
  // Our copy must be the one GLib sees, or the test would write real settings.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // TRUE also searches the system's schemas, where the file chooser schema may exist too; hence
  // the lookup by marker.
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kMarker, TRUE) : nullptr;
  if (!schema) throw std::runtime_error("GLib read its schema folders before this fixture");
  g_settings_schema_unref(schema);
}

// g_settings_new ends the program if the schema is missing, which the constructor has ruled out.
// The value lives in the process-wide backend, so this new object sees what setShowHidden wrote.
bool FilesSettings::showHidden() const {
  GSettings* settings = g_settings_new(kFileChooser);
  const bool shown = g_settings_get_boolean(settings, "show-hidden");
  g_object_unref(settings);
  return shown;
}

void FilesSettings::setShowHidden(bool shown) const {
  GSettings* settings = g_settings_new(kFileChooser);
  g_settings_set_boolean(settings, "show-hidden", shown);
  g_object_unref(settings);
}

}  // namespace quorvane::testing
