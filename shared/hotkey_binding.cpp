/*
 * Holds the default shortcuts, works out which binding a hotkey name has, and turns bindings into
 * text. A lookup tries the user's overrides first and then a map built once from the default rows.
 * Menu titles add the result only if the map of active shortcuts agrees with it. Both maps are
 * searched by the names from hotkeyName, so a name spelled differently is simply not found.
 */
#include "shared/hotkey_binding.h"

#include <array>

#include "shared/carbon_key_codes.h"
#include "shared/hotkey_id.h"
#include "shared/preferences.h"

namespace quorvane {
namespace {

struct DefaultRow {
  HotkeyID id;
  std::uint32_t keyCode;
  std::uint32_t modifiers;
};

// 0x1000 | 0x800 = 0x1800, used by every default except freezeCapture, which takes Alt alone.
constexpr std::uint32_t kControlOption = HotkeyBinding::controlMask | HotkeyBinding::optionMask;

// The array size must equal the number of rows: a missing row would be filled with zeros and enter
// the map under an empty name, since no HotkeyID has the value 0.
constexpr std::array<DefaultRow, 22> kDefaults{{
    {HotkeyID::freezeCapture, 1, HotkeyBinding::optionMask},  // S
    {HotkeyID::regionOCR, 31, kControlOption},                // O
    {HotkeyID::regionTranslate, 17, kControlOption},          // T
    {HotkeyID::selectionTranslate, 2, kControlOption},        // D
    {HotkeyID::selectionAI, 14, kControlOption},              // E
    {HotkeyID::winLeft, 123, kControlOption},                 // ←
    {HotkeyID::winRight, 124, kControlOption},                // →
    {HotkeyID::winTop, 126, kControlOption},                  // ↑
    {HotkeyID::winBottom, 125, kControlOption},               // ↓
    {HotkeyID::winMaximize, 36, kControlOption},              // ↩
    {HotkeyID::winCenter, 8, kControlOption},                 // C
    {HotkeyID::winLeftTwoThirds, 33, kControlOption},         // [
    {HotkeyID::winRightOneThird, 30, kControlOption},         // ]
    {HotkeyID::winTopLeft, 18, kControlOption},               // 1
    {HotkeyID::winTopRight, 19, kControlOption},              // 2
    {HotkeyID::winBottomLeft, 20, kControlOption},            // 3
    {HotkeyID::winBottomRight, 21, kControlOption},           // 4
    {HotkeyID::winNextDisplay, 45, kControlOption},           // N
    {HotkeyID::tileHorizontal, 4, kControlOption},            // H
    {HotkeyID::tileVertical, 9, kControlOption},              // V
    {HotkeyID::tileSmart, 0, kControlOption},                 // A
    {HotkeyID::tileUndo, 6, kControlOption},                  // Z
}};

}  // namespace

std::string keyCodeName(std::uint32_t keyCode) {
  for (const CarbonKey& key : carbonKeyTable()) {
    // The first row with the code decides. If that row has no name, the search ends and the number
    // is shown, in the form "#200".
    if (key.carbonCode == keyCode) {
      if (!key.name.empty()) return std::string(key.name);
      break;
    }
  }
  return "#" + std::to_string(keyCode);
}

std::string HotkeyBinding::displayString() const {
  static constexpr std::pair<std::uint32_t, std::string_view> kModifiers[] = {
      {controlMask, "Ctrl+"},
      {optionMask, "Alt+"},
      {shiftMask, "Shift+"},
      {commandMask, "Super+"},
  };
  std::string text;
  for (const auto& [mask, label] : kModifiers) {
    // Modifiers 0x300 with key code 1 read "Shift+Super+S", whatever order the keys were pressed
    // in.
    if (modifiers & mask) text += label;
  }
  return text + keyCodeName(keyCode);
}

bool HotkeyBinding::isValidGlobalShortcut() const {
  if (isCleared() || !evdevCodeForCarbon(keyCode)) return false;
  // The accepted bits add up to 0x1900. Shift alone (0x200) leaves 0 and is refused; Shift with
  // Alt (0xA00) leaves 0x800 and passes.
  return (modifiers & (controlMask | optionMask | commandMask)) != 0;
}

const std::map<std::string, HotkeyBinding>& defaultHotkeyBindings() {
  // The lambda runs once, even when several threads make the first call together, and the returned
  // reference stays valid while the program runs.
  static const std::map<std::string, HotkeyBinding> bindings = [] {
    std::map<std::string, HotkeyBinding> out;
    for (const auto& row : kDefaults) {
      out.emplace(std::string(hotkeyName(row.id)), HotkeyBinding{row.keyCode, row.modifiers});
    }
    return out;
  }();
  return bindings;
}

std::optional<HotkeyBinding> QuorvanePreferences::effectiveBinding(
    std::string_view hotkeyName) const {
  // The maps use the default string ordering, whose find needs a std::string, not a view.
  const std::string name(hotkeyName);
  // An override replaces the default outright, so a cleared one switches the hotkey off.
  if (auto custom = customHotkeys.find(name); custom != customHotkeys.end()) {
    if (custom->second.isCleared()) return std::nullopt;
    return custom->second;
  }
  const auto& defaults = defaultHotkeyBindings();
  if (auto found = defaults.find(name); found != defaults.end()) return found->second;
  return std::nullopt;
}

std::string titleWithShortcut(std::string_view title, std::string_view hotkeyName,
                              const std::optional<HotkeyBinding>& expected,
                              const std::map<std::string, HotkeyBinding>& active) {
  std::string result(title);
  // No expected binding means the hotkey is off or unknown, so the title stays bare.
  if (!expected) return result;
  auto registered = active.find(std::string(hotkeyName));
  // A different registered binding also leaves the title bare, as the expected keys would not
  // trigger the action.
  if (registered == active.end() || registered->second != *expected) return result;
  return result + " (" + expected->displayString() + ")";
}

}  // namespace quorvane
