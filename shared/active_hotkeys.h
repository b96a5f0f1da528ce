#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/hotkey_binding.h"

namespace quorvane {

// What one process actually registered: the content of registered_hotkeys.json, written by
// the application and read by the file-manager extension.
struct ActiveHotkeys {
  std::int32_t processID = 0;
  std::map<std::string, HotkeyBinding> bindings;  // by hotkey name
  bool operator==(const ActiveHotkeys&) const = default;
};

enum class ActiveHotkeysError { invalidJSON, invalidValue };
std::string localizedDescription(ActiveHotkeysError error);

// Strict: "processID" and "bindings" must be present with their types, and every binding
// must hold "keyCode" and "modifiers". Unknown keys are ignored.
std::expected<ActiveHotkeys, ActiveHotkeysError> decodeActiveHotkeys(std::string_view json);

// Compact JSON with exactly the keys "processID" and "bindings".
std::string encodeActiveHotkeys(const ActiveHotkeys& hotkeys);

// Replaces `file` atomically with the compact JSON.
std::expected<void, std::error_code> writeActiveHotkeys(const std::filesystem::path& file,
                                                        const ActiveHotkeys& hotkeys);

}  // namespace quorvane
