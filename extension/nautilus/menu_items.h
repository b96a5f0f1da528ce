#pragma once

#include "extension/nautilus/nautilus_api.h"

#include "extension/menu_model.h"

namespace quorvane {

// The key under which each item carries its payload (a std::shared_ptr<const MenuPayload>).
inline constexpr const char* kPayloadKey = "quorvane-payload";

// Files' items for a menu: the top entries, submenus attached, payloads riding on their
// items (so a menu of any size never loses one). Files draws no separators, so the model's
// separators are not turned into items. Item names are unique across both kinds of menu.
// A new list; the caller owns it.
GList* menuItemsFor(MenuKind kind, const ContextMenu& menu);

// The locations of Files' items, or nothing when any of them has no local file path (trash,
// recent, search, a network share without one).
std::optional<ItemLocations> locationsOf(GList* files);
std::optional<ItemLocation> locationOf(NautilusFileInfo* file);

}  // namespace quorvane
