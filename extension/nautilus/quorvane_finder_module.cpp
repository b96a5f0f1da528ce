// The Files extension module: one menu provider type, registered when Files loads us.
#include <gio/gunixmounts.h>
#include "extension/nautilus/nautilus_api.h"

#include <exception>
#include <memory>
#include <vector>

#include "extension/menu_model.h"
#include "extension/nautilus/menu_items.h"
#include "extension/nautilus/menu_state_watch.h"
#include "extension/watched_folders.h"
#include "shared/support_folders.h"

namespace quorvane {
namespace {

// What the provider keeps between menus: the stores' caches, the watched folders, and the
// watch that tells Files when its menus are out of date.
struct FinderState {
  StoreMenuSources sources;
  // Taken once at construction, then replaced whole by onMountsChanged, so a menu request reads
  // this list without touching the mount table.
  std::vector<std::filesystem::path> folders = currentWatchedFolders();
  GUnixMountMonitor* mounts = nullptr;
  gulong mountsChanged = 0;
  // Last member, so it is destroyed first: its timer and file monitors are gone before the members
  // above it are torn down.
  std::unique_ptr<MenuStateWatch> menuState;
};

// GObject allocates this block itself and runs no C++ constructor or destructor on it. Hence the
// C++ members live in a separate heap object behind a raw pointer, which instanceInit and finalize
// manage by hand. The parent must stay the first field, or the casts between the two pointer types
// break.
struct QuorvaneFinderProvider {
  GObject parent;
  FinderState* state;
};
struct QuorvaneFinderProviderClass {
  GObjectClass parent;
};

// Zero until registerType has run; nautilus_module_list_types reads zero as no type to offer.
GType providerType = 0;
GObjectClass* parentClass = nullptr;

FinderState* stateOf(NautilusMenuProvider* provider) {
  return reinterpret_cast<QuorvaneFinderProvider*>(provider)->state;
}

void onMountsChanged(GUnixMountMonitor*, gpointer data) {
  try {
    static_cast<FinderState*>(data)->folders = currentWatchedFolders();
  } catch (...) {
  }
}

// Turns a selection into menu items, or null for no items. It is all or nothing: a single location
// without a local path, or outside the watched folders, suppresses the menu for the whole
// selection.
GList* itemsFor(NautilusMenuProvider* provider, MenuKind kind, GList* files) {
  FinderState* state = stateOf(provider);
  if (!state || !files) return nullptr;
  auto locations = locationsOf(files);
  if (!locations || locations->empty()) return nullptr;
  for (const auto& location : *locations) {
    if (!isWatched(*location.path, state->folders)) return nullptr;
  }
  // The locations are moved away here, so every check that needs them has to come before this
  // line.
  auto menu = buildMenu(kind, std::move(*locations), state->sources);
  return menu ? menuItemsFor(kind, *menu) : nullptr;
}

// Called from C code, which a C++ exception must not unwind through; a failure becomes an empty
// menu instead.
GList* getFileItems(NautilusMenuProvider* provider, GList* files) {
  try {
    return itemsFor(provider, MenuKind::items, files);
  } catch (...) {
    return nullptr;
  }
}

GList* getBackgroundItems(NautilusMenuProvider* provider, NautilusFileInfo* folder) {
  try {
    // A one-element list on the stack lets the background menu share itemsFor. It is only walked
    // during this call and must not be kept or freed.
    GList one{folder, nullptr, nullptr};
    return itemsFor(provider, MenuKind::background, folder ? &one : nullptr);
  } catch (...) {
    return nullptr;
  }
}

void menuProviderInit(gpointer iface, gpointer) {
  auto* menu = static_cast<NautilusMenuProviderInterface*>(iface);
  menu->get_file_items = getFileItems;
  menu->get_background_items = getBackgroundItems;
}

void instanceInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<QuorvaneFinderProvider*>(instance);
  self->state = nullptr;
  try {
    // The signal handler below is given this object's address, so the state has to stay at one
    // heap address for as long as the handler is connected.
    auto state = std::make_unique<FinderState>();
    state->mounts = g_unix_mount_monitor_get();
    state->mountsChanged =
        g_signal_connect(state->mounts, "mounts-changed", G_CALLBACK(onMountsChanged), state.get());
    // The watch goes with the state, before the provider itself.
    state->menuState = std::make_unique<MenuStateWatch>(sharedSupportFolder(), HiddenFilesSetting{}, [self] {
      nautilus_menu_provider_emit_items_updated_signal(reinterpret_cast<NautilusMenuProvider*>(self));
    });
    // From here the instance owns the state, and finalize deletes it.
    self->state = state.release();
  } catch (...) {
  }
}

void finalize(GObject* object) {
  auto* self = reinterpret_cast<QuorvaneFinderProvider*>(object);
  try {
    if (FinderState* state = self->state) {
      if (state->mounts) {
        // Disconnect before the delete: GIO shares one mount monitor across the process, so it can
        // outlive this provider and would call onMountsChanged with a freed state.
        g_signal_handler_disconnect(state->mounts, state->mountsChanged);
        g_object_unref(state->mounts);
      }
      delete state;
    }
  } catch (...) {
  }
  self->state = nullptr;
  // GObject requires the parent's finalize to be called, and it goes last because the instance
  // must not be used after it.
  parentClass->finalize(object);
}

void classInit(gpointer klass, gpointer) {
  parentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void registerType(GTypeModule* module) {
  // The fields are positional: the class initialiser is fourth and the instance initialiser ninth,
  // with null for the hooks that are not used.
  static const GTypeInfo info = {
      sizeof(QuorvaneFinderProviderClass),
      nullptr,
      nullptr,
      classInit,
      nullptr,
      nullptr,
      sizeof(QuorvaneFinderProvider),
      0,
      instanceInit,
      nullptr,
  };
  // The type must exist before the interface is added, since the next call attaches the menu
  // methods to this type id.
  providerType =
      g_type_module_register_type(module, G_TYPE_OBJECT, "QuorvaneFinderProvider", &info, GTypeFlags(0));
  static const GInterfaceInfo menuProvider = {menuProviderInit, nullptr, nullptr};
  g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

}  // namespace
}  // namespace quorvane

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  try {
    quorvane::registerType(module);
  } catch (...) {
  }
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
  // Static because the caller reads the array after this function has returned.
  static GType list[1];
  list[0] = quorvane::providerType;
  *types = list;
  *num_types = quorvane::providerType ? 1 : 0;
}

}  // extern "C"
