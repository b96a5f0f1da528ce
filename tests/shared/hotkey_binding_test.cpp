/*
 * Checks hotkeys from their names and numbers through to the record of registered ones. A name
 * leads to a default binding that preferences may replace or clear; a binding is a key code plus
 * modifier bits, which can be displayed, validated and translated to the key codes of Linux and
 * X11. The last tests encode the active bindings to JSON and decode them again. Most tests are
 * tables of cases run in one loop, with the input printed on failure to identify the row.
 */
#include "shared/hotkey_binding.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>

#include "shared/active_hotkeys.h"
#include "shared/carbon_key_codes.h"
#include "shared/hotkey_id.h"
#include "shared/preferences.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

// The literals below are made of these bits: 0x1000 is Ctrl, 0x800 Alt and 0x100 Super. So 0x1800
// reads as Ctrl+Alt, 0x900 as Alt+Super and 0x1100 as Ctrl+Super.
constexpr std::uint32_t kCtrl = HotkeyBinding::controlMask;
constexpr std::uint32_t kAlt = HotkeyBinding::optionMask;
constexpr std::uint32_t kShift = HotkeyBinding::shiftMask;
constexpr std::uint32_t kSuper = HotkeyBinding::commandMask;

TEST(HotkeyID, OrderIdentifiersAndNames) {
  // Pins positions in the list, so inserting or reordering a name shows up here even when the
  // lookups still agree with each other.
  EXPECT_EQ(hotkeyNames.front(), "freezeCapture");
  EXPECT_EQ(hotkeyNames[5], "winLeft");
  EXPECT_EQ(hotkeyNames.back(), "tileUndo");
  EXPECT_EQ(identifier(HotkeyID::selectionAI), 1005u);
  EXPECT_EQ(identifier(HotkeyID::winNextDisplay), 2013u);
  EXPECT_EQ(identifier(HotkeyID::tileHorizontal), 2020u);
  // The identifiers jump from 2013 to 2020. The numbers between belong to no hotkey and must give
  // an empty result instead of a neighbour.
  for (std::uint32_t gap = 2014; gap <= 2019; ++gap) EXPECT_FALSE(hotkeyIDFromIdentifier(gap));
  EXPECT_FALSE(hotkeyIDFromIdentifier(0));
  for (HotkeyID id : allHotkeyIDs) {
    // Going to the number or the name and back must give the same hotkey, which also rules out two
    // hotkeys sharing either.
    EXPECT_EQ(hotkeyIDFromIdentifier(identifier(id)), id);
    EXPECT_EQ(hotkeyIDFromName(hotkeyName(id)), id);
    // Every hotkey has a default, and every default is a usable global shortcut.
    auto found = defaultHotkeyBindings().find(std::string(hotkeyName(id)));
    ASSERT_NE(found, defaultHotkeyBindings().end()) << hotkeyName(id);
    EXPECT_TRUE(found->second.isValidGlobalShortcut()) << hotkeyName(id);
  }
  // The loop shows that no hotkey lacks a default; the count also catches entries added to or
  // dropped from the map.
  EXPECT_EQ(defaultHotkeyBindings().size(), 22u);
  // Lookup by name is case-sensitive: "winLeft" exists, "winleft" does not.
  EXPECT_FALSE(hotkeyIDFromName("winleft"));
}

TEST(HotkeyBinding, EffectiveBinding) {
  QuorvanePreferences p;
  // A cleared binding is a stored value, not an absent one. That is how "no shortcut" differs from
  // "use the default".
  p.customHotkeys["winLeft"] = HotkeyBinding::cleared();
  p.customHotkeys["tileSmart"] = {4, kCtrl | kSuper};
  // Not a known hotkey name, but a custom entry is looked up by its key alone and is still
  // returned.
  p.customHotkeys["notAHotkey"] = {1, kAlt};
  struct Case {
    const char* name;
    std::optional<HotkeyBinding> expected;
  };
  // Rows cover the three outcomes: no custom entry gives the default, a custom entry replaces it,
  // and a name found in neither place gives nothing.
  const Case cases[] = {
      {"winRight", HotkeyBinding{124, 0x1800}},
      {"freezeCapture", HotkeyBinding{1, 0x800}},
      {"winLeft", std::nullopt},  // cleared: the default is not consulted
      {"tileSmart", HotkeyBinding{4, 0x1100}},
      {"notAHotkey", HotkeyBinding{1, 0x800}},
      {"noSuchName", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(p.effectiveBinding(c.name), c.expected) << c.name;
  // Without the cleared entry the same name yields its default, so the empty result above came
  // from clearing.
  EXPECT_EQ(QuorvanePreferences().effectiveBinding("winLeft"), (HotkeyBinding{123, 0x1800}));
}

TEST(HotkeyBinding, DisplayStringAndKeyNames) {
  struct Case {
    HotkeyBinding binding;
    const char* text;
  };
  // Modifiers appear in the fixed order Ctrl, Alt, Shift, Super, then the key. A code without a
  // display name is written as # and its number, which includes F1 (122) although it is a real
  // key. Key codes follow positions, not characters, hence 22 for "6" and 23 for "5".
  const Case cases[] = {
      {{123, 0x1800}, "Ctrl+Alt+←"},
      {{1, 0x800}, "Alt+S"},
      {{4, kCtrl | kSuper}, "Ctrl+Super+H"},
      {{49, 0x900}, "Alt+Super+Space"},
      {{10, 0}, "#10"},
      {{53, 0}, "#53"},
      {{36, kCtrl | kAlt | kShift | kSuper}, "Ctrl+Alt+Shift+Super+↩"},
      {{50, kShift | 0x1 | 0x400}, "Shift+`"},  // unknown bits are not shown
      {{48, kCtrl}, "Ctrl+⇥"},
      {{42, kAlt}, "Alt+\\"},
      {{125, 0}, "↓"},
      {{126, 0}, "↑"},
      {{124, 0}, "→"},
      {{22, 0}, "6"},
      {{23, 0}, "5"},
      {{27, 0}, "-"},
      {{39, 0}, "'"},
      {{43, 0}, ","},
      {{51, 0}, "#51"},
      {{122, 0}, "#122"},
      {{HotkeyBinding::clearedKeyCode, 0}, "#4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.binding.displayString(), c.text) << c.binding.keyCode;
  }
}

TEST(HotkeyBinding, ValidGlobalShortcutNeedsANonShiftModifier) {
  struct Case {
    HotkeyBinding binding;
    bool valid;
  };
  // Two conditions must hold: at least one of Ctrl, Alt and Super, and a key code that stands for
  // a key. {1, Shift} fails the first, {52, Ctrl} the second. The cleared code stays invalid even
  // with a modifier added.
  const Case cases[] = {
      {{1, 0}, false},
      {{1, kShift}, false},
      {{1, kAlt}, true},
      {{1, kShift | kCtrl}, true},
      {{1, kSuper}, true},
      {{122, kCtrl}, true},  // F1
      {{52, kCtrl}, false},  // no key has this code
      {HotkeyBinding::cleared(), false},
      {{HotkeyBinding::clearedKeyCode, kCtrl}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.binding.isValidGlobalShortcut(), c.valid) << c.binding.displayString();
  }
}

TEST(HotkeyBinding, TitleWithShortcutOnlyWhenRegisteredAsExpected) {
  const HotkeyBinding altS{1, kAlt};
  // Stands for the bindings that were really registered, as opposed to the one the caller expects.
  const std::map<std::string, HotkeyBinding> active = {{"freezeCapture", altS},
                                                       {"winLeft", {123, 0x1800}}};
  EXPECT_EQ(titleWithShortcut("Freeze Capture", "freezeCapture", altS, active),
            "Freeze Capture (Alt+S)");
  // Nothing is registered, so the title must not promise a shortcut. The next two calls keep the
  // plain title because the expected binding differs from the registered one or is absent.
  EXPECT_EQ(titleWithShortcut("Freeze Capture", "freezeCapture", altS, {}), "Freeze Capture");
  EXPECT_EQ(titleWithShortcut("Freeze Capture", "freezeCapture", HotkeyBinding{1, kCtrl}, active),
            "Freeze Capture");
  EXPECT_EQ(titleWithShortcut("Freeze Capture", "freezeCapture", std::nullopt, active),
            "Freeze Capture");
  // The name picks which registered binding is compared; the title is free text and may be in
  // another language.
  EXPECT_EQ(titleWithShortcut("左半屏", "winLeft", HotkeyBinding{123, 0x1800}, active),
            "左半屏 (Ctrl+Alt+←)");
}

TEST(CarbonKeyCodes, MapsPositionsToEvdevAndBack) {
  struct Case {
    std::uint32_t carbon, evdev;
  };
  const Case cases[] = {
      {0, KEY_A},      {1, KEY_S},        {6, KEY_Z},      {18, KEY_1},   {29, KEY_0},
      {36, KEY_ENTER}, {49, KEY_SPACE},   {50, KEY_GRAVE}, {122, KEY_F1}, {111, KEY_F12},
      {123, KEY_LEFT}, {124, KEY_RIGHT},  {125, KEY_DOWN}, {126, KEY_UP}, {33, KEY_LEFTBRACE},
      {82, KEY_KP0},   {117, KEY_DELETE},
  };
  // X11 keycodes are evdev codes plus 8, so KEY_A, evdev 30, is X keycode 38. The reverse lookup
  // starts from the X keycode and must return to the code the row began with.
  for (const auto& c : cases) {
    EXPECT_EQ(evdevCodeForCarbon(c.carbon), c.evdev) << c.carbon;
    EXPECT_EQ(xKeycodeForCarbon(c.carbon), c.evdev + 8) << c.carbon;
    EXPECT_EQ(carbonCodeForXKeycode(c.evdev + 8), c.carbon) << c.carbon;
  }
  EXPECT_FALSE(evdevCodeForCarbon(52));
  EXPECT_FALSE(evdevCodeForCarbon(55));  // Command itself is a modifier, never a key
  // Below the offset of 8, so no evdev code corresponds to it.
  EXPECT_FALSE(carbonCodeForXKeycode(3));

  // One physical key per row, both ways.
  std::set<std::uint32_t> carbon, evdev;
  // insert reports false for a value already in the set, so a repeat in either column fails. A
  // repeat would leave one direction of the lookup with two answers.
  for (const auto& key : carbonKeyTable()) {
    EXPECT_TRUE(carbon.insert(key.carbonCode).second) << key.carbonCode;
    EXPECT_TRUE(evdev.insert(key.evdevCode).second) << key.evdevCode;
  }
}

TEST(ActiveHotkeys, EncodesCompactAndRoundTrips) {
  const ActiveHotkeys hotkeys{4242, {{"freezeCapture", {1, kAlt}}, {"tileUndo", {6, 0x1800}}}};
  const std::string text = encodeActiveHotkeys(hotkeys);
  // find_first_of looks for either character, so a space as well as a line break fails the test.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
  EXPECT_EQ(decodeActiveHotkeys(text), hotkeys);
  // An empty map is still written as an object, because decoding insists on "bindings". The keys
  // come out in alphabetical order.
  EXPECT_EQ(encodeActiveHotkeys({7, {}}), R"({"bindings":{},"processID":7})");

  testing::TempDir dir;
  ASSERT_TRUE(writeActiveHotkeys(dir / "registered_hotkeys.json", hotkeys).has_value());
  // The file holds exactly the encoded text, with no line break added.
  EXPECT_EQ(testing::readFile(dir / "registered_hotkeys.json"), text);
}

TEST(ActiveHotkeys, DecodingIsStrict) {
  struct Case {
    const char* text;
    std::optional<ActiveHotkeysError> error;
  };
  // Unknown members and member order do not matter, but both known members must be present with
  // the right type. 3000000000 is a number yet exceeds the 32-bit signed maximum of 2147483647. A
  // top-level "[]" parses as JSON but is reported as invalidJSON, whereas an array under
  // "bindings" is an invalidValue.
  const Case cases[] = {
      {R"({"processID": 1, "bindings": {}, "later": true})", std::nullopt},
      {R"({"bindings": {"winLeft": {"modifiers": 6144, "keyCode": 123}}, "processID": -5})",
       std::nullopt},
      {R"({"bindings": {}})", ActiveHotkeysError::invalidValue},
      {R"({"processID": 1})", ActiveHotkeysError::invalidValue},
      {R"({"processID": "1", "bindings": {}})", ActiveHotkeysError::invalidValue},
      {R"({"processID": 3000000000, "bindings": {}})", ActiveHotkeysError::invalidValue},
      {R"({"processID": 1, "bindings": []})", ActiveHotkeysError::invalidValue},
      {R"({"processID": 1, "bindings": {"winLeft": {"keyCode": 123}}})",
       ActiveHotkeysError::invalidValue},
      {R"({"processID": 1, "bindings": {"winLeft": {"keyCode": 123, "modifiers": "x"}}})",
       ActiveHotkeysError::invalidValue},
      {R"({"processID": null, "bindings": {}})", ActiveHotkeysError::invalidValue},
      {"", ActiveHotkeysError::invalidJSON},
      {"[]", ActiveHotkeysError::invalidJSON},
  };
  for (const auto& c : cases) {
    auto decoded = decodeActiveHotkeys(c.text);
    if (c.error) {
      // Stops here on an unexpected success, since error() may not be called on a result that
      // holds a value.
      ASSERT_FALSE(decoded.has_value()) << c.text;
      EXPECT_EQ(decoded.error(), *c.error) << c.text;
    } else {
      EXPECT_TRUE(decoded.has_value()) << c.text;
    }
  }
  // The loop only checks that good rows decode, so this one is decoded again for its values: the
  // decimal 6144 is 0x1800, Ctrl+Alt.
  auto decoded = decodeActiveHotkeys(cases[1].text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->processID, -5);
  EXPECT_EQ(decoded->bindings.at("winLeft"), (HotkeyBinding{123, 0x1800}));
}

}  // namespace
}  // namespace quorvane
