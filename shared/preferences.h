#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/hotkey_binding.h"
#include "shared/raw_enum.h"

namespace quorvane {

enum class AppLanguage { system, zhHans, en };
enum class AIEngineMode { api, localCLI };
enum class AIAPIProvider { deepseek, openai, volcengine, dashscope, gemini, ollama, custom };
enum class LocalCLIProvider { agy, claude, codex, gemini };

template <>
struct RawEnumTraits<AppLanguage> {
  static constexpr std::array<std::pair<AppLanguage, std::string_view>, 3> cases{{
      {AppLanguage::system, "system"},
      {AppLanguage::zhHans, "zhHans"},
      {AppLanguage::en, "en"},
  }};
};
template <>
struct RawEnumTraits<AIEngineMode> {
  static constexpr std::array<std::pair<AIEngineMode, std::string_view>, 2> cases{{
      {AIEngineMode::api, "api"},
      {AIEngineMode::localCLI, "localCLI"},
  }};
};
template <>
struct RawEnumTraits<AIAPIProvider> {
  using P = AIAPIProvider;
  static constexpr std::array<std::pair<P, std::string_view>, 7> cases{{
      {P::deepseek, "deepseek"},
      {P::openai, "openai"},
      {P::volcengine, "volcengine"},
      {P::dashscope, "dashscope"},
      {P::gemini, "gemini"},
      {P::ollama, "ollama"},
      {P::custom, "custom"},
  }};
};
template <>
struct RawEnumTraits<LocalCLIProvider> {
  using P = LocalCLIProvider;
  static constexpr std::array<std::pair<P, std::string_view>, 4> cases{{
      {P::agy, "agy"},
      {P::claude, "claude"},
      {P::codex, "codex"},
      {P::gemini, "gemini"},
  }};
};

struct AIConfig {
  bool enabled = false;
  AIEngineMode mode = AIEngineMode::api;
  AIAPIProvider apiProvider = AIAPIProvider::deepseek;
  std::string baseURL = "https://api.deepseek.com/v1";
  std::string model = "deepseek-chat";
  LocalCLIProvider cliProvider = LocalCLIProvider::claude;
  bool operator==(const AIConfig&) const = default;
};

// An application the user added as a terminal or editor. On Linux `appPath` is the
// desktop entry (.desktop file) or executable the user chose.
struct CustomAppEntry {
  std::string id;
  std::string displayName;
  std::string appPath;
  bool isTerminal = false;
  bool operator==(const CustomAppEntry&) const = default;
};

// The one settings record, stored in preferences.json. Field names are the JSON keys.
struct QuorvanePreferences {
  AppLanguage language = AppLanguage::system;
  bool showCopyPath = true;
  bool showMoreCopy = true;
  bool showNewFile = true;
  bool showCustomNewFile = true;
  bool showPasteClipboardAsFile = true;
  bool showOpenWith = true;
  bool showImageOCR = true;
  bool showToggleHiddenFiles = true;
  bool showFileInspector = true;
  bool showWindowMenu = true;
  bool showCaptureMenu = true;
  bool showToastHUD = true;
  bool ocrAutoCopyToClipboard = true;
  std::vector<std::string> enabledNewFileKinds = {"markdown",   "text", "word", "excel",
                                                  "powerpoint", "json", "csv"};
  std::vector<std::string> disabledToolIDs;
  std::vector<CustomAppEntry> customApps;
  bool menuBarResident = true;
  bool enableCaptureHotkeys = true;
  bool enableWindowHotkeys = true;
  int windowGap = 4;
  std::map<std::string, HotkeyBinding> customHotkeys;
  AIConfig ai;

  static QuorvanePreferences defaults() { return {}; }
  bool operator==(const QuorvanePreferences&) const = default;

  // The binding that applies to a hotkey name: the user's override (none when cleared),
  // else the default, else none.
  std::optional<HotkeyBinding> effectiveBinding(std::string_view hotkeyName) const;
};

enum class PreferencesError {
  invalidJSON,     // not JSON, or not a JSON object
  invalidValue,    // a key holds a value of the wrong type or an unknown raw value
  unreadable,      // the file exists but could not be read
  encodingFailed,  // a text is not UTF-8, so it cannot be stored as JSON
  backupFailed,    // an undecodable file could not be kept aside before the save
  writeFailed,
};
std::string localizedDescription(PreferencesError error);

// preferences.json: absent or null keys take their defaults, unknown keys are ignored, and any
// other fault fails the whole decoding. Nested records must hold all their keys.
std::expected<QuorvanePreferences, PreferencesError> decodePreferences(std::string_view json);
// Pretty-printed with the keys of every object sorted; all 23 keys.
std::expected<std::string, PreferencesError> encodePreferences(
    const QuorvanePreferences& preferences);

}  // namespace quorvane
