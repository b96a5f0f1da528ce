#pragma once

#include "extension/nautilus/nautilus_api.h"

#include <string>
#include <vector>

namespace quorvane::testing {

// Loads an extension module the way Files does: a GTypeModule that opens the library, calls
// nautilus_module_initialize, and lists the module's types.
class ExtensionModuleHost {
 public:
  explicit ExtensionModuleHost(const std::string& libraryPath);
  bool loaded() const { return loaded_; }
  const std::vector<GType>& types() const { return types_; }
  // One instance of the first type that provides menus, as Files keeps it; null if none.
  NautilusMenuProvider* menuProvider();

 private:
  GTypeModule* module_ = nullptr;
  bool loaded_ = false;
  std::vector<GType> types_;
  GObject* provider_ = nullptr;
};

// A file as Files would hand it to an extension.
NautilusFileInfo* fakeFileInfo(const std::string& uri, bool isDirectory = false);
// A file URI for a local path.
std::string fileURI(const std::string& path);

// A menu item tree as text: one line per item, "  " per level, submenus as "title >".
std::string describeItems(GList* items);
// The names of all items in the tree, in order.
std::vector<std::string> itemNames(GList* items);
// The item with this label anywhere in the tree (not owned), or null.
NautilusMenuItem* findItem(GList* items, const std::string& label);

// Runs the default main context until `done` holds or `seconds` pass; returns done().
// `done` is asked at most every `interval` seconds, for checks that cost a bus call.
template <typename Done>
bool runUntil(Done done, double seconds = 5.0, double interval = 0) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  for (gint64 nextCheck = 0;;) {
    const gint64 now = g_get_monotonic_time();
    if (now >= end) return done();
    if (now >= nextCheck) {
      if (done()) return true;
      nextCheck = now + static_cast<gint64>(interval * G_USEC_PER_SEC);
    }
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

}  // namespace quorvane::testing
