#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane {

// Stored bindings keep Carbon virtual key codes (US-layout key positions). This is the one
// table from those codes to the Linux evdev code of the same physical key, so hotkeys are
// grabbed by position whatever the keyboard layout. Modifier keys are not in it: a binding's
// key is never a modifier.
struct CarbonKey {
  std::uint32_t carbonCode;
  std::uint32_t evdevCode;
  // The key's text in shortcut strings; empty where it is shown as "#" + code.
  std::string_view name;
};

std::span<const CarbonKey> carbonKeyTable();

// X keycode = evdev code + 8.
inline constexpr std::uint32_t kXKeycodeOffset = 8;

std::optional<std::uint32_t> evdevCodeForCarbon(std::uint32_t carbonCode);
std::optional<std::uint32_t> carbonCodeForEvdev(std::uint32_t evdevCode);
std::optional<std::uint32_t> xKeycodeForCarbon(std::uint32_t carbonCode);
std::optional<std::uint32_t> carbonCodeForXKeycode(std::uint32_t xKeycode);

}  // namespace quorvane
