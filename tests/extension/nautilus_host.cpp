/*
 * Hosts a file manager extension inside a test process. The constructor creates a GTypeModule
 * subclass, whose load callback opens the library, resolves three entry points and runs the
 * initialiser; the type list is then copied, and a menu provider is built from it on first
 * request. A second GObject type implements the file info interface from a stored URI and a
 * directory flag, so tests can pass files to that provider. The menu helpers walk the resulting
 * item trees recursively, taking a reference to each submenu and releasing it again.
 */
#include "tests/extension/nautilus_host.h"

#include <gmodule.h>

namespace quorvane::testing {
namespace {

// --- the type module -------------------------------------------------------------------

struct HostModule {
  // The parent must stay the first member, because the callbacks get a GTypeModule pointer and
  // cast it straight to this struct. The function pointers stay null until the load callback has
  // resolved them.
  GTypeModule parent;
  char* path;
  GModule* library;
  void (*initialize)(GTypeModule*);
  void (*shutdown)();
  void (*listTypes)(const GType**, int*);
};
struct HostModuleClass {
  GTypeModuleClass parent;
};

// Called by g_type_module_use on first use. Returning FALSE makes that call fail, which the
// constructor records as not loaded.
gboolean hostModuleLoad(GTypeModule* base) {
  auto* self = reinterpret_cast<HostModule*>(base);
  // Lazy binding resolves functions on first call, and local binding keeps the library's symbols
  // out of the global namespace of the test program.
  self->library = g_module_open(self->path, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (!self->library) {
    g_printerr("cannot open %s: %s\n", self->path, g_module_error());
    return FALSE;
  }
  if (!g_module_symbol(self->library, "nautilus_module_initialize",
                       reinterpret_cast<gpointer*>(&self->initialize)) ||
      !g_module_symbol(self->library, "nautilus_module_shutdown",
                       reinterpret_cast<gpointer*>(&self->shutdown)) ||
      !g_module_symbol(self->library, "nautilus_module_list_types",
                       reinterpret_cast<gpointer*>(&self->listTypes))) {
    g_module_close(self->library);
    return FALSE;
  }
  // Files keeps its modules for the life of the process.
  g_module_make_resident(self->library);
  // Runs before load returns, so the extension has registered its types with this module by the
  // time the constructor asks for the list.
  self->initialize(base);
  return TRUE;
}

void hostModuleUnload(GTypeModule* base) {
  auto* self = reinterpret_cast<HostModule*>(base);
  // The pointer is null if loading never got as far as resolving the symbol.
  if (self->shutdown) self->shutdown();
}

void hostModuleClassInit(gpointer klass, gpointer) {
  auto* module = G_TYPE_MODULE_CLASS(klass);
  module->load = hostModuleLoad;
  module->unload = hostModuleUnload;
}

GType hostModuleType() {
  // A function-local static registers the type once; GObject refuses a second registration under
  // the same name. GTypeModule is abstract, so a subclass is needed to create an instance.
  static GType type = g_type_register_static_simple(
      G_TYPE_TYPE_MODULE, "QuorvaneTestHostModule", sizeof(HostModuleClass), hostModuleClassInit,
      sizeof(HostModule), nullptr, GTypeFlags(0));
  return type;
}

// --- the fake file ---------------------------------------------------------------------

struct FakeFile {
  // Instances are cast between this struct and the interface pointer, so the GObject part has to
  // come first.
  GObject parent;
  char* uri;
  gboolean directory;
};
struct FakeFileClass {
  GObjectClass parent;
};

// Set in class initialisation and used by the finaliser to chain up.
GObjectClass* fakeParent = nullptr;

// An unchecked cast, valid only for objects created by fakeFileInfo.
FakeFile* fake(NautilusFileInfo* info) { return reinterpret_cast<FakeFile*>(info); }

// The string and object getters return something new on each call, which the caller has to free or
// unref.
char* fakeGetURI(NautilusFileInfo* info) { return g_strdup(fake(info)->uri); }
char* fakeGetScheme(NautilusFileInfo* info) { return g_uri_parse_scheme(fake(info)->uri); }
GFile* fakeGetLocation(NautilusFileInfo* info) { return g_file_new_for_uri(fake(info)->uri); }
char* fakeGetName(NautilusFileInfo* info) {
  GFile* file = g_file_new_for_uri(fake(info)->uri);
  char* name = g_file_get_basename(file);
  g_object_unref(file);
  return name;
}
gboolean fakeIsDirectory(NautilusFileInfo* info) { return fake(info)->directory; }
gboolean fakeIsGone(NautilusFileInfo*) { return FALSE; }
GFileType fakeFileType(NautilusFileInfo* info) {
  return fake(info)->directory ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}

void fakeFileInfoInit(gpointer iface, gpointer) {
  auto* info = static_cast<NautilusFileInfoInterface*>(iface);
  info->get_uri = fakeGetURI;
  info->get_activation_uri = fakeGetURI;
  info->get_uri_scheme = fakeGetScheme;
  info->get_location = fakeGetLocation;
  info->get_name = fakeGetName;
  info->is_directory = fakeIsDirectory;
  info->is_gone = fakeIsGone;
  info->get_file_type = fakeFileType;
}

void fakeFinalize(GObject* object) {
  // The string belongs to the instance and goes first; chaining up then lets GObject finish its
  // own teardown.
  g_free(reinterpret_cast<FakeFile*>(object)->uri);
  fakeParent->finalize(object);
}

void fakeClassInit(gpointer klass, gpointer) {
  fakeParent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = fakeFinalize;
}

GType fakeFileType() {
  // Registration and adding the interface share one initialiser, so no instance can exist before
  // the type implements the interface.
  static GType type = [] {
    GType t = g_type_register_static_simple(G_TYPE_OBJECT, "QuorvaneTestFileInfo",
                                            sizeof(FakeFileClass), fakeClassInit, sizeof(FakeFile),
                                            nullptr, GTypeFlags(0));
    static const GInterfaceInfo info = {fakeFileInfoInit, nullptr, nullptr};
    g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &info);
    return t;
  }();
  return type;
}

// Writes an item before its children, one level deeper for each submenu. "Open" with a submenu
// holding "Here" becomes "Open >", then "Here" indented by two spaces.
void describe(GList* items, int depth, std::string& out) {
  for (GList* l = items; l; l = l->next) {
    char* label = nullptr;
    NautilusMenu* menu = nullptr;
    // g_object_get hands out a copy of the label and a new reference to the menu, hence the g_free
    // and g_object_unref below.
    g_object_get(l->data, "label", &label, "menu", &menu, nullptr);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += label ? label : "";
    if (menu) {
      out += " >\n";
      GList* children = nautilus_menu_get_items(menu);
      describe(children, depth + 1, out);
      nautilus_menu_item_list_free(children);
      g_object_unref(menu);
    } else {
      out += '\n';
    }
    g_free(label);
  }
}

}  // namespace

ExtensionModuleHost::ExtensionModuleHost(const std::string& libraryPath) {
  auto* module = static_cast<HostModule*>(g_object_new(hostModuleType(), nullptr));
  module->path = g_strdup(libraryPath.c_str());
  module_ = G_TYPE_MODULE(module);
  loaded_ = g_type_module_use(module_);
  // listTypes is resolved during loading, so it must not be called after a failure. The type list
  // then stays empty and menuProvider returns null.
  if (!loaded_) return;
  const GType* types = nullptr;
  int count = 0;
  module->listTypes(&types, &count);
  // Copies the values, so later calls don't depend on the extension's own array.
  types_.assign(types, types + count);
}

NautilusMenuProvider* ExtensionModuleHost::menuProvider() {
  if (!provider_) {
    for (GType type : types_) {
      if (g_type_is_a(type, NAUTILUS_TYPE_MENU_PROVIDER)) {
        // The host keeps this reference and returns the same instance on later calls; callers
        // borrow it.
        provider_ = G_OBJECT(g_object_new(type, nullptr));
        break;
      }
    }
  }
  return provider_ ? NAUTILUS_MENU_PROVIDER(provider_) : nullptr;
}

// Returns a new object whose single reference belongs to the caller. The fields are filled after
// construction, as the type has no properties for them.
NautilusFileInfo* fakeFileInfo(const std::string& uri, bool isDirectory) {
  auto* file = static_cast<FakeFile*>(g_object_new(fakeFileType(), nullptr));
  file->uri = g_strdup(uri.c_str());
  file->directory = isDirectory;
  return NAUTILUS_FILE_INFO(file);
}

std::string fileURI(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string result = uri ? uri : "";
  g_free(uri);
  return result;
}

std::string describeItems(GList* items) {
  std::string out;
  describe(items, 0, out);
  return out;
}

std::vector<std::string> itemNames(GList* items) {
  std::vector<std::string> names;
  for (GList* l = items; l; l = l->next) {
    char* name = nullptr;
    NautilusMenu* menu = nullptr;
    g_object_get(l->data, "name", &name, "menu", &menu, nullptr);
    // A missing name is kept as an empty string, so positions in the result still match the items.
    // A parent's name comes before those of its submenu.
    names.emplace_back(name ? name : "");
    g_free(name);
    if (menu) {
      GList* children = nautilus_menu_get_items(menu);
      for (auto& child : itemNames(children)) names.push_back(std::move(child));
      nautilus_menu_item_list_free(children);
      g_object_unref(menu);
    }
  }
  return names;
}

NautilusMenuItem* findItem(GList* items, const std::string& label) {
  // Searches depth first and returns the first exact match, so an item wins over a same-named one
  // inside its own submenu or further down the list.
  for (GList* l = items; l; l = l->next) {
    char* text = nullptr;
    NautilusMenu* menu = nullptr;
    g_object_get(l->data, "label", &text, "menu", &menu, nullptr);
    const bool match = text && label == text;
    g_free(text);
    NautilusMenuItem* found = match ? NAUTILUS_MENU_ITEM(l->data) : nullptr;
    if (!found && menu) {
      // The submenu holds its own references, so the item outlives this list.
      GList* children = nautilus_menu_get_items(menu);
      found = findItem(children, label);
      nautilus_menu_item_list_free(children);
    }
    if (menu) g_object_unref(menu);
    if (found) return found;
  }
  return nullptr;
}

}  // namespace quorvane::testing
