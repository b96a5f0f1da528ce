/*
 * Feeds JSON text to decodePreferences and preference values to encodePreferences, and checks what
 * comes back. Decoding is lenient about which top-level keys are present but strict about the
 * values they hold, so one bad value refuses the whole text instead of being skipped. Encoding is
 * checked through the raw text, through a parsed JSON document and by decoding the result again.
 * Comparisons of whole QuorvanePreferences values start from defaults(), so a field a test does
 * not set is checked too.
 */
#include "shared/preferences.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace quorvane {
namespace {

using nlohmann::json;

// One row of the decoding table: text is the raw input and name is printed when the outcome
// differs from decodes.
struct DecodeCase {
  const char* name;
  const char* text;
  // Null: the whole file falls back to the defaults (decoding fails).
  bool decodes;
};

TEST(PreferencesDecoding, LenientTopLevelStrictValues) {
  // The leniency ends at the top level. A null windowGap passes, but a null list element or a null
  // field inside ai does not, and ai must carry its cliProvider even in api mode. Numbers are
  // judged by value, so 8.0 passes as 8 while 4.5 and 99999999999, which is beyond 32 bits, are
  // refused. Strings in enabledNewFileKinds and disabledToolIDs are not checked against known
  // names.
  const DecodeCase cases[] = {
      {"empty object", "{}", true},
      {"null values", R"({"windowGap": null, "language": null, "ai": null})", true},
      {"unknown keys", R"({"futureSetting": [1, 2], "showCopyPath": false})", true},
      {"integral float", R"({"windowGap": 8.0})", true},
      {"unchecked kinds", R"({"enabledNewFileKinds": ["nope"], "disabledToolIDs": ["x"]})", true},
      {"not json", "{\"showCopyPath\": tru", false},
      {"not an object", "[1, 2]", false},
      {"empty file", "", false},
      {"unknown language", R"({"language": "fr"})", false},
      {"bool as string", R"({"showCopyPath": "true"})", false},
      {"bool as number", R"({"showToastHUD": 1})", false},
      {"gap as string", R"({"windowGap": "4"})", false},
      {"fractional gap", R"({"windowGap": 4.5})", false},
      {"gap out of range", R"({"windowGap": 99999999999})", false},
      {"null inside a list", R"({"disabledToolIDs": ["a", null]})", false},
      {"ai without cliProvider",
       R"({"ai": {"enabled": true, "mode": "api", "apiProvider": "openai",
                  "baseURL": "https://x/v1", "model": "m"}})",
       false},
      {"ai with null field",
       R"({"ai": {"enabled": true, "mode": "api", "apiProvider": "openai",
                  "baseURL": "https://x/v1", "model": null, "cliProvider": "codex"}})",
       false},
      {"ai with unknown mode",
       R"({"ai": {"enabled": true, "mode": "cloud", "apiProvider": "openai",
                  "baseURL": "https://x/v1", "model": "m", "cliProvider": "codex"}})",
       false},
      {"custom app without isTerminal",
       R"({"customApps": [{"id": "a", "displayName": "A", "appPath": "/a.desktop"}]})", false},
      {"binding without modifiers", R"({"customHotkeys": {"winLeft": {"keyCode": 4}}})", false},
      {"negative key code", R"({"customHotkeys": {"winLeft": {"keyCode": -1, "modifiers": 0}}})",
       false},
  };
  for (const auto& c : cases) {
    auto decoded = decodePreferences(c.text);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
  }
}

TEST(PreferencesDecoding, AbsentOrNullKeysTakeDefaultsOthersAsStored) {
  // The key code 4294967295 is the largest 32-bit unsigned value, and with modifiers 0 it must
  // equal HotkeyBinding::cleared(). The unknown key "extra" inside a custom app is ignored, just
  // as unknown keys are at the top level.
  auto decoded = decodePreferences(R"({
    "windowGap": null,
    "showCopyPath": false,
    "language": "en",
    "customHotkeys": {"winLeft": {"keyCode": 4294967295, "modifiers": 0}},
    "customApps": [{"id": "u1", "displayName": "Foot", "appPath": "/usr/share/applications/foot.desktop",
                    "isTerminal": true, "extra": 1}],
    "ai": {"enabled": true, "mode": "localCLI", "apiProvider": "ollama",
           "baseURL": "http://127.0.0.1:11434/v1", "model": "q", "cliProvider": "gemini"}
  })");
  ASSERT_TRUE(decoded.has_value());
  QuorvanePreferences expected = QuorvanePreferences::defaults();
  expected.showCopyPath = false;
  expected.language = AppLanguage::en;
  expected.customHotkeys["winLeft"] = HotkeyBinding::cleared();
  expected.customApps = {{"u1", "Foot", "/usr/share/applications/foot.desktop", true}};
  expected.ai = {true, AIEngineMode::localCLI,  AIAPIProvider::ollama, "http://127.0.0.1:11434/v1",
                 "q",  LocalCLIProvider::gemini};
  EXPECT_EQ(*decoded, expected);
  // The comparison above would hold for whatever default defaults() supplies, so this pins the
  // number a null windowGap turns into.
  EXPECT_EQ(decoded->windowGap, 4);
}

TEST(PreferencesEncoding, TwentyThreeSortedKeysRoundTrip) {
  QuorvanePreferences p = QuorvanePreferences::defaults();
  p.language = AppLanguage::zhHans;
  p.windowGap = 12;
  p.disabledToolIDs = {"xcode", "kitty"};
  // Both masks or-ed together must be written as the single number 0x1100, which is checked in the
  // document below.
  p.customHotkeys["tileUndo"] = {6, HotkeyBinding::controlMask | HotkeyBinding::commandMask};
  p.customApps = {{"id-1", "编辑器", "/opt/ed.desktop", false}};

  auto encoded = encodePreferences(p);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_NE(encoded->find("\n  \"ai\": {"), std::string::npos) << "pretty-printed";

  const json document = json::parse(*encoded);
  // Fields still at their defaults are written as well, so a preference added to the encoder
  // changes this count.
  ASSERT_EQ(document.size(), 23u);
  std::string previous;
  for (const auto& [key, value] : document.items()) {
    EXPECT_LT(previous, key);
    previous = key;
  }
  // Sorted inside nested objects as well: the raw text lists them alphabetically.
  EXPECT_LT(encoded->find("\"apiProvider\""), encoded->find("\"baseURL\""));
  EXPECT_LT(encoded->find("\"appPath\""), encoded->find("\"displayName\""));
  EXPECT_EQ(document["language"], "zhHans");
  EXPECT_EQ(document["customHotkeys"]["tileUndo"], json({{"keyCode", 6}, {"modifiers", 0x1100}}));

  auto decoded = decodePreferences(*encoded);
  ASSERT_TRUE(decoded.has_value());
  // Equality over the whole value shows that nothing is lost on the way, including the non-ASCII
  // app name and the fields left at their defaults.
  EXPECT_EQ(*decoded, p);
}

TEST(PreferencesEncoding, TextThatIsNotUTF8IsRefused) {
  QuorvanePreferences p;
  // The byte 0xff never occurs in UTF-8, so this path cannot be stored unchanged in JSON text.
  // Encoding must report an error, not write an altered path.
  p.customApps = {{"id", "bad", std::string("/opt/\xff.desktop"), false}};
  auto encoded = encodePreferences(p);
  ASSERT_FALSE(encoded.has_value());
  EXPECT_EQ(encoded.error(), PreferencesError::encodingFailed);
}

}  // namespace
}  // namespace quorvane
