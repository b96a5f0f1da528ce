#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/desktop/hidden_files_setting.h"

namespace quorvane {

// Files' "show hidden files" switch and its mirror file hidden_files_state in the shared
// support folder, which the file-manager extension reads to title its menu item. Main thread.
namespace HiddenFilesToggle {

enum class ToggleError {
  // The setting could not be written, or Files' settings schema is not installed.
  preferenceWriteFailed,
};
std::string localizedDescription(ToggleError error);

// False when the schema or the key is missing.
bool isShowingHiddenFiles(const HiddenFilesSetting& setting = {});

// Writes "1" or "0" (one byte, atomically); with no state, the current setting. Errors are
// ignored: the extension keeps its last known state.
void writeState(std::optional<bool> state = std::nullopt, const HiddenFilesSetting& setting = {});

// Flips the setting and returns the new state (true: hidden files shown). On failure the
// previous value is put back and the mirror follows what the setting now says.
std::expected<bool, ToggleError> toggle(const HiddenFilesSetting& setting = {});

}  // namespace HiddenFilesToggle
}  // namespace quorvane
