#pragma once

#include <cstdint>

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
};

}  // namespace quorvane
