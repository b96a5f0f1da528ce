/*
 * Turns the record of registered hotkeys into JSON text and back, and puts that text on disk.
 * Decoding works in two stages, syntax first and fields second, and each stage has its own error
 * value. Writing runs the encoder and then the atomic replace, so a reader in another process
 * never meets half a document.
 */
#include "shared/active_hotkeys.h"

#include "shared/atomic_write.h"
#include "shared/json_fields.h"
#include "shared/localization.h"

namespace quorvane {

using json_fields::json;

std::expected<ActiveHotkeys, ActiveHotkeysError> decodeActiveHotkeys(std::string_view text) {
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value. Valid JSON of another
  // shape, such as [], gets the same error.
  if (document.is_discarded() || !document.is_object()) {
    return std::unexpected(ActiveHotkeysError::invalidJSON);
  }
  ActiveHotkeys hotkeys;
  if (!json_fields::readRequired(document, "processID", hotkeys.processID) ||
      !json_fields::readRequired(document, "bindings", hotkeys.bindings)) {
    return std::unexpected(ActiveHotkeysError::invalidValue);
  }
  return hotkeys;
}

std::string encodeActiveHotkeys(const ActiveHotkeys& hotkeys) {
  json document = json::object();
  document["processID"] = hotkeys.processID;
  document["bindings"] = json_fields::toJSON(hotkeys.bindings);
  // The names are the ASCII hotkey names; replacing stray bytes keeps this from throwing.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<void, std::error_code> writeActiveHotkeys(const std::filesystem::path& file,
                                                        const ActiveHotkeys& hotkeys) {
  return atomicWriteFile(file, encodeActiveHotkeys(hotkeys));
}

std::string localizedDescription(ActiveHotkeysError error) {
  switch (error) {
    case ActiveHotkeysError::invalidJSON:
      return localized("快捷键状态文件不是有效的 JSON。",
                       "The hotkey state file is not valid JSON.");
    case ActiveHotkeysError::invalidValue:
      return localized("快捷键状态文件中有无效的值。",
                       "The hotkey state file holds an invalid value.");
  }
  // Reached only by a value outside the enum, since both enumerators return above.
  return {};
}

}  // namespace quorvane
