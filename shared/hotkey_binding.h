#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// One keyboard shortcut in Carbon form: virtual key code and modifier mask
// (command 0x100, shift 0x200, option 0x800, control 0x1000). On Linux command = Super,
// option = Alt. The cleared binding (key code 0xFFFFFFFF) switches a hotkey off.
struct HotkeyBinding {
  static constexpr std::uint32_t clearedKeyCode = 0xFFFFFFFFu;
  static constexpr std::uint32_t commandMask = 0x100;
  static constexpr std::uint32_t shiftMask = 0x200;
  static constexpr std::uint32_t optionMask = 0x800;
  static constexpr std::uint32_t controlMask = 0x1000;

  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;

  bool isCleared() const { return keyCode == clearedKeyCode; }
  static constexpr HotkeyBinding cleared() { return {clearedKeyCode, 0}; }
  bool operator==(const HotkeyBinding&) const = default;

  // "Ctrl+", "Alt+", "Shift+", "Super+" for the bits that are set, in that order, then
  // keyCodeName; other modifier bits are not shown. winLeft's default reads "Ctrl+Alt+←".
  std::string displayString() const;

  // Whether the binding can be a system-wide shortcut: not cleared, a key that has a place on
  // the keyboard, and at least one of Ctrl, Alt and Super. A plain or Shift-only key would
  // swallow typing in every other application.
  bool isValidGlobalShortcut() const;
};

// The key's text: US-layout keys with letters in upper case, "↩", "⇥", "Space" and the
// arrows; any other code is "#" followed by the code.
std::string keyCodeName(std::uint32_t keyCode);

// The 22 default shortcuts by hotkey name; built once.
const std::map<std::string, HotkeyBinding>& defaultHotkeyBindings();

// `title` + " (" + shortcut + ")" when `active` holds `expected` under `hotkeyName`, so a menu
// shows a shortcut only when the preferences ask for it and it really is registered.
std::string titleWithShortcut(std::string_view title, std::string_view hotkeyName,
                              const std::optional<HotkeyBinding>& expected,
                              const std::map<std::string, HotkeyBinding>& active);

}  // namespace quorvane
