#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/hotkey_binding.h"
#include "shared/preferences.h"

namespace quorvane {

// What a tray menu item does when chosen; each maps to one of the controller's callbacks.
enum class StatusMenuCommand {
  freeze,
  ocr,
  translate,
  selectionTranslate,
  selectionAI,
  // Carries a WindowArrangeAction raw value as its represented object.
  window,
  toggleHidden,
  preferences,
  quit,
};

// One row of the tray menu, as plain data so the menu can be checked without a tray.
struct StatusMenuItem {
  enum class Kind { action, separator, submenu };
  Kind kind = Kind::action;
  std::string title;
  std::optional<StatusMenuCommand> command;
  std::string representedObject;
  // "," or "q" (with Ctrl), else empty.
  std::string keyEquivalent;
  bool checkable = false;
  bool checked = false;
  std::vector<StatusMenuItem> children;
  bool operator==(const StatusMenuItem&) const = default;
};

// Everything the menu depends on, taken as one snapshot.
struct StatusMenuState {
  QuorvanePreferences preferences;
  // The bindings actually registered, by hotkey name.
  std::map<std::string, HotkeyBinding> activeHotkeys;
  bool showingHiddenFiles = false;
  bool chinese = false;
};

std::vector<StatusMenuItem> buildStatusMenu(const StatusMenuState& state);

}  // namespace quorvane
