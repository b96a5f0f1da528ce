/*
 * Runs GnomeKeybindings against the GSettings schemas installed on the machine, with values held
 * in memory. The test writes settings through its own GSettings objects, lets the main context
 * deliver the change signals, and reads the accelerators again. Without that delivery the change
 * handler would not run.
 */
#include "platform/desktop/gnome_keybindings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/scoped_env.h"

namespace quorvane::desktop {
namespace {

bool has(const std::vector<std::string>& all, std::string_view accelerator) {
  return std::ranges::find(all, accelerator) != all.end();
}

// The installed schemas on GSettings' in-memory backend, as the desktop would hold them.
class GnomeKeybindingsTest : public ::testing::Test {
 protected:
  // GLib picks its default backend once per process, so this must be set before the first
  // GSettings object exists. The memory backend keeps the writes out of the user's real settings.
  testing::ScopedEnv backend{"GSETTINGS_BACKEND", "memory"};

  static void set(const char* schema, const char* path, const char* key, GVariant* value) {
    // A relocatable schema, such as that of a custom keybinding, has no path of its own and needs
    // one here; the others pass null.
    GSettings* settings = path ? g_settings_new_with_path(schema, path) : g_settings_new(schema);
    g_settings_set_value(settings, key, value);
    g_object_unref(settings);
  }
  static void drainMainContext() {
    // FALSE makes an iteration return at once when nothing is pending, so the loop cannot hang.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
};

TEST_F(GnomeKeybindingsTest, ReadsEverySchemaWithItsDefaultsAndCustomKeybindings) {
  GnomeKeybindings bindings;
  auto all = bindings.accelerators();
  EXPECT_TRUE(has(all, "<Control><Alt>Left")) << "GNOME's workspace switching";
  EXPECT_TRUE(has(all, "<Control><Alt>Delete")) << "the settings daemon's log-out key";
  EXPECT_TRUE(has(all, "<Primary><Alt>F1")) << "Mutter's";

  int changes = 0;
  bindings.setChangeHandler([&] { ++changes; });
  const char* path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
  set("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", path, "binding",
      g_variant_new_string("<Control><Alt>k"));
  set("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", path, "name", g_variant_new_string("F13"));
  // GSettings paths must begin and end with a slash, so the second item is unusable and has to be
  // skipped without losing the first.
  const char* paths[] = {path, "no-slashes", nullptr};
  set("org.gnome.settings-daemon.plugins.media-keys", nullptr, "custom-keybindings", g_variant_new_strv(paths, -1));
  const char* left[] = {"<Super>Page_Up", nullptr};
  set("org.gnome.desktop.wm.keybindings", nullptr, "switch-to-workspace-left", g_variant_new_strv(left, -1));
  drainMainContext();
  // A lower bound, because one write may be announced more than once.
  EXPECT_GE(changes, 2);

  all = bindings.accelerators();
  EXPECT_TRUE(has(all, "<Control><Alt>k"));
  EXPECT_FALSE(has(all, "F13")) << "a custom keybinding's name is no accelerator";
  EXPECT_FALSE(has(all, "<Control><Alt>Left"));
  EXPECT_TRUE(has(all, "<Super>Page_Up"));

  // A later change of the custom keybinding itself is followed too.
  changes = 0;
  set("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", path, "binding",
      g_variant_new_string("<Super>j"));
  drainMainContext();
  EXPECT_GE(changes, 1);
  EXPECT_TRUE(has(bindings.accelerators(), "<Super>j"));
}

}  // namespace
}  // namespace quorvane::desktop
