#include "extension/nautilus/menu_items.h"

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "extension/nautilus/host_link.h"

namespace quorvane {
namespace {

using PayloadHandle = std::shared_ptr<const MenuPayload>;

// A title as Files must be handed it to show it as it reads: GTK takes a label's underscores
// as mnemonics (Weekly_Report.md would read WeeklyReport.md), and its GMenu strings must be
// UTF-8, so a name that is not is shown readable (the payload keeps its bytes).
std::string menuLabel(std::string_view title) {
  gchar* valid = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
  std::string label;
  for (const char* c = valid; *c; ++c) {
    if (*c == '_') label += '_';
    label += *c;
  }
  g_free(valid);
  return label;
}

void deletePayload(gpointer data) { delete static_cast<PayloadHandle*>(data); }

void onActivate(NautilusMenuItem* item, gpointer) {
  try {
    auto* payload = static_cast<PayloadHandle*>(g_object_get_data(G_OBJECT(item), kPayloadKey));
    if (!payload || !*payload) {
      beep();
      return;
    }
    performPayload(**payload);
  } catch (...) {
  }
}

class ItemFactory {
 public:
  explicit ItemFactory(MenuKind kind)
      : prefix_(kind == MenuKind::items ? "QuorvaneFinder::items::" : "QuorvaneFinder::background::") {}

  NautilusMenuItem* make(const MenuEntry& entry) {
    // Files makes one action per name for both of its menus, the later one replacing the
    // earlier, so a name is unique across both: the menu kind, then what the entry is (not
    // where it stands, so a submenu GTK keeps from an earlier menu of the same kind still
    // reaches the entry that means the same).
    std::string name = prefix_ + std::string(entry.badge.key);
    if (const unsigned seen = seen_[name]++; seen > 0) name += "::" + std::to_string(seen);
    NautilusMenuItem* item =
        nautilus_menu_item_new(name.c_str(), menuLabel(entry.title).c_str(), nullptr, nullptr);
    if (entry.type == MenuEntry::Type::submenu) {
      NautilusMenu* submenu = nautilus_menu_new();
      for (const auto& child : entry.children) {
        if (child.type == MenuEntry::Type::separator) continue;
        NautilusMenuItem* childItem = make(child);
        nautilus_menu_append_item(submenu, childItem);
        g_object_unref(childItem);
      }
      nautilus_menu_item_set_submenu(item, submenu);
      g_object_unref(submenu);
    } else if (entry.payload) {
      g_object_set_data_full(G_OBJECT(item), kPayloadKey, new PayloadHandle(entry.payload),
                             deletePayload);
      g_signal_connect(item, "activate", G_CALLBACK(onActivate), nullptr);
    }
    return item;
  }

 private:
  std::string prefix_;
  std::map<std::string, unsigned> seen_;
};

}  // namespace

GList* menuItemsFor(MenuKind kind, const ContextMenu& menu) {
  ItemFactory factory(kind);
  GList* items = nullptr;
  for (const auto& entry : menu.entries) {
    if (entry.type == MenuEntry::Type::separator) continue;
    items = g_list_prepend(items, factory.make(entry));
  }
  return g_list_reverse(items);
}

std::optional<ItemLocation> locationOf(NautilusFileInfo* file) {
  if (!file) return std::nullopt;
  char* scheme = nautilus_file_info_get_uri_scheme(file);
  const bool isFile = scheme && g_strcmp0(scheme, "file") == 0;
  g_free(scheme);
  if (!isFile) return std::nullopt;
  GFile* location = nautilus_file_info_get_location(file);
  if (!location) return std::nullopt;
  char* path = g_file_get_path(location);
  g_object_unref(location);
  if (!path) return std::nullopt;
  ItemLocation result = ItemLocation::file(path, nautilus_file_info_is_directory(file));
  g_free(path);
  return result;
}

std::optional<ItemLocations> locationsOf(GList* files) {
  ItemLocations locations;
  for (GList* l = files; l; l = l->next) {
    auto location = locationOf(NAUTILUS_FILE_INFO(l->data));
    if (!location) return std::nullopt;
    locations.push_back(std::move(*location));
  }
  return locations;
}

}  // namespace quorvane
