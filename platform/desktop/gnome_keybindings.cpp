/*
 * Collects the accelerators stored in GNOME's GSettings schemas and reports changes to them. The
 * constructor opens the fixed schemas first, since the paths of the custom keybindings are read
 * from the media keys among them. Each opened object carries a signal handler that points to the
 * shared State. A change of the custom list rebuilds the custom set before the caller's handler
 * runs, so accelerators() called from there sees the new paths. Nothing is cached: accelerators()
 * reads the settings anew each time.
 */
#include "platform/desktop/gnome_keybindings.h"

#include <gio/gio.h>

#include <string>

namespace quorvane::desktop {
namespace {

constexpr const char* kSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};
constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomList = "custom-keybindings";
constexpr const char* kCustomSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

GSettingsSchema* lookup(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // TRUE also searches the parent sources. The caller owns the returned reference; null means the
  // schema is not installed.
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

constexpr const char* kCustomBinding = "binding";

// The accelerators `settings` holds: every string-array key of the fixed schemas, the one
// "binding" string of a custom keybinding (its other keys are a name and a command).
void collect(GSettings* settings, GSettingsSchema* schema, std::vector<std::string>& out) {
  // Such a schema must have the "binding" key, as GLib treats reading an unknown key as a fatal
  // error; watchCustom checks this beforehand.
  if (g_str_equal(g_settings_schema_get_id(schema), kCustomSchema)) {
    gchar* binding = g_settings_get_string(settings, kCustomBinding);
    out.emplace_back(binding);
    g_free(binding);
    return;
  }
  gchar** keys = g_settings_schema_list_keys(schema);
  for (gchar** key = keys; key && *key; ++key) {
    if (g_str_equal(*key, kCustomList)) continue;  // paths, not accelerators
    GVariant* value = g_settings_get_value(settings, *key);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize n = 0;
      const gchar** strings = g_variant_get_strv(value, &n);
      for (gsize i = 0; i < n; ++i) out.emplace_back(strings[i]);
      // Only the array is freed: its strings belong to `value`, which is why they are copied
      // before the unref below.
      g_free(strings);
    }
    g_variant_unref(value);
  }
  g_strfreev(keys);
}

}  // namespace

struct GnomeKeybindings::State {
  struct Watched {
    GSettings* settings = nullptr;
    GSettingsSchema* schema = nullptr;
    gulong handler = 0;
  };
  std::vector<Watched> fixed;
  std::vector<Watched> custom;  // one per custom keybinding path
  GSettingsSchema* customSchema = nullptr;
  std::function<void()> changed;

  static void onChanged(GSettings*, const gchar* key, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (key && g_str_equal(key, kCustomList)) self->watchCustom();
    if (self->changed) self->changed();
  }

  Watched watch(GSettings* settings, GSettingsSchema* schema) {
    // Takes over the caller's references to both objects; release() gives them back. `this` goes
    // to the handler as a raw pointer, so the State must outlive the connection.
    Watched w{settings, schema, g_signal_connect(settings, "changed", G_CALLBACK(onChanged), this)};
    // GSettings reports changes of keys that were read since the handler was connected.
    std::vector<std::string> unused;
    collect(settings, schema, unused);
    return w;
  }

  static void release(Watched& w) {
    // Disconnecting comes first, because the object could live on through another reference and
    // still signal. The reset at the end makes a second release harmless.
    if (w.handler) g_signal_handler_disconnect(w.settings, w.handler);
    if (w.settings) g_object_unref(w.settings);
    if (w.schema) g_settings_schema_unref(w.schema);
    w = {};
  }

  // The relocatable keybinding at each path the media keys list.
  void watchCustom() {
    // Rebuilds from nothing instead of comparing lists, so old handlers are gone before the new
    // paths are watched.
    for (auto& w : custom) release(w);
    custom.clear();
    if (!customSchema || !g_settings_schema_has_key(customSchema, kCustomBinding)) return;
    for (auto& w : fixed) {
      if (!g_str_equal(g_settings_schema_get_id(w.schema), kMediaKeys) ||
          !g_settings_schema_has_key(w.schema, kCustomList)) {
        continue;
      }
      // collect() skips this key, so this read, made after the handler was connected, is what gets
      // later changes of the list reported.
      gchar** paths = g_settings_get_strv(w.settings, kCustomList);
      for (gchar** path = paths; path && *path; ++path) {
        // A path GSettings would refuse (no slashes at both ends) is skipped, not fatal.
        const std::size_t length = std::char_traits<char>::length(*path);
        // "/a/b/" passes; "/", "a/b/" and "/a//b/" are skipped.
        if (length < 2 || (*path)[0] != '/' || (*path)[length - 1] != '/' || g_strstr_len(*path, -1, "//")) continue;
        GSettings* settings = g_settings_new_full(customSchema, nullptr, *path);
        // Each entry gets its own schema reference, since release() drops one per entry; State
        // keeps its own until destruction.
        custom.push_back(watch(settings, g_settings_schema_ref(customSchema)));
      }
      g_strfreev(paths);
    }
  }
};

GnomeKeybindings::GnomeKeybindings() : state_(std::make_unique<State>()) {
  for (const char* id : kSchemas) {
    GSettingsSchema* schema = lookup(id);
    // GLib aborts when settings are created for an absent schema, hence the lookup first.
    if (!schema) continue;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    state_->fixed.push_back(state_->watch(settings, schema));
  }
  state_->customSchema = lookup(kCustomSchema);
  state_->watchCustom();
}

GnomeKeybindings::~GnomeKeybindings() {
  // Handlers must be disconnected before State is freed, as they hold its address.
  for (auto& w : state_->custom) State::release(w);
  for (auto& w : state_->fixed) State::release(w);
  if (state_->customSchema) g_settings_schema_unref(state_->customSchema);
}

std::vector<std::string> GnomeKeybindings::accelerators() const {
  std::vector<std::string> all;
  // Fixed schemas come first, then custom ones; an accelerator bound twice is listed twice.
  for (const auto* list : {&state_->fixed, &state_->custom}) {
    for (const auto& w : *list) collect(w.settings, w.schema, all);
  }
  return all;
}

// Replaces the earlier handler; an empty function turns reporting off.
void GnomeKeybindings::setChangeHandler(std::function<void()> handler) { state_->changed = std::move(handler); }

}  // namespace quorvane::desktop
