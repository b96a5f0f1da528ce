/*
 * Turns the settings record into JSON text and back, and words each settings error for the user.
 * Both directions walk the same visitor list: decoding hands every field to a reader that may
 * fail, encoding hands every field to a writer. The visitor's key is the JSON key and its field
 * reference is the data, so the two directions cannot drift apart in naming. Nothing here touches
 * the disk or keeps state between calls.
 */
#include "shared/preferences.h"

#include "shared/json_fields.h"
#include "shared/localization.h"

namespace quorvane {

// Field lists, in declaration order; the keys are the field names.
template <typename C, typename Visit>
requires std::same_as<std::remove_const_t<C>, CustomAppEntry>
bool forEachField(C& entry, Visit&& visit) {
  // The chain of && stops at the first visit that returns false, so a visitor that reports a
  // failure ends the walk and later fields are not visited.
  return visit("id", entry.id) && visit("displayName", entry.displayName) &&
         visit("appPath", entry.appPath) && visit("isTerminal", entry.isTerminal);
}

// A is deduced with or without const, so one list serves reading into a record and writing from
// it; the constraint keeps this overload from matching other types.
template <typename A, typename Visit>
requires std::same_as<std::remove_const_t<A>, AIConfig>
bool forEachField(A& ai, Visit&& visit) {
  return visit("enabled", ai.enabled) && visit("mode", ai.mode) &&
         visit("apiProvider", ai.apiProvider) && visit("baseURL", ai.baseURL) &&
         visit("model", ai.model) && visit("cliProvider", ai.cliProvider);
}

namespace {

using json_fields::json;

// A field added to QuorvanePreferences must be listed here as well: one that is left out still
// compiles, but is neither stored nor read back.
template <typename P, typename Visit>
bool forEachPreference(P& p, Visit&& visit) {
  return visit("language", p.language) && visit("showCopyPath", p.showCopyPath) &&
         visit("showMoreCopy", p.showMoreCopy) && visit("showNewFile", p.showNewFile) &&
         visit("showCustomNewFile", p.showCustomNewFile) &&
         visit("showPasteClipboardAsFile", p.showPasteClipboardAsFile) &&
         visit("showOpenWith", p.showOpenWith) && visit("showImageOCR", p.showImageOCR) &&
         visit("showToggleHiddenFiles", p.showToggleHiddenFiles) &&
         visit("showFileInspector", p.showFileInspector) &&
         visit("showWindowMenu", p.showWindowMenu) && visit("showCaptureMenu", p.showCaptureMenu) &&
         visit("showToastHUD", p.showToastHUD) &&
         visit("ocrAutoCopyToClipboard", p.ocrAutoCopyToClipboard) &&
         visit("enabledNewFileKinds", p.enabledNewFileKinds) &&
         visit("disabledToolIDs", p.disabledToolIDs) && visit("customApps", p.customApps) &&
         visit("menuBarResident", p.menuBarResident) &&
         visit("enableCaptureHotkeys", p.enableCaptureHotkeys) &&
         visit("enableWindowHotkeys", p.enableWindowHotkeys) && visit("windowGap", p.windowGap) &&
         visit("customHotkeys", p.customHotkeys) && visit("ai", p.ai);
}

}  // namespace

std::expected<QuorvanePreferences, PreferencesError> decodePreferences(std::string_view text) {
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) {
    return std::unexpected(PreferencesError::invalidJSON);
  }
  // Decoding starts from the defaults, so a field that the reader leaves untouched already holds
  // its right value.
  QuorvanePreferences preferences = QuorvanePreferences::defaults();
  if (!forEachPreference(preferences, [&](const char* key, auto& field) {
        return json_fields::readOptional(document, key, field);
      })) {
    // The partly filled record is dropped here; callers get a complete record or an error.
    return std::unexpected(PreferencesError::invalidValue);
  }
  return preferences;
}

std::expected<std::string, PreferencesError> encodePreferences(
    const QuorvanePreferences& preferences) {
  json document = json::object();
  // Returning true each time keeps the chain going through the whole list.
  forEachPreference(preferences, [&](const char* key, const auto& field) {
    document[key] = json_fields::toJSON(field);
    return true;
  });
  // nlohmann's objects are ordered maps, so every object's keys come out sorted.
  try {
    // With its default strict handler, dump throws when a string is not valid UTF-8, so this is
    // where bad text is noticed, not in the assignments above.
    return document.dump(2) + "\n";
  } catch (const json::exception&) {
    return std::unexpected(PreferencesError::encodingFailed);
  }
}

std::string localizedDescription(PreferencesError error) {
  switch (error) {
    case PreferencesError::invalidJSON:
      return localized("设置文件不是有效的 JSON。", "The settings file is not valid JSON.");
    case PreferencesError::invalidValue:
      return localized("设置文件中有无效的值。", "The settings file holds an invalid value.");
    case PreferencesError::unreadable:
      return localized("无法读取设置文件。", "Could not read the settings file.");
    case PreferencesError::encodingFailed:
      return localized("设置中有无法保存的文字。", "The settings hold text that cannot be saved.");
    case PreferencesError::backupFailed:
      return localized("无法保留损坏的设置文件副本，设置未保存。",
                       "Could not keep a copy of the damaged settings file, so the settings "
                       "were not saved.");
    case PreferencesError::writeFailed:
      return localized("无法保存设置。", "Could not save the settings.");
  }
  // Reached only by a value that is none of the enumerators, since each case returns.
  return {};
}

}  // namespace quorvane
