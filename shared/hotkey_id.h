/*
 * Ties each hotkey's number, enum case and text name together in one compile-time table. The lists
 * of names and of cases are derived from that table, and the lookups in both directions scan it. A
 * new hotkey therefore needs an enumerator, a table row and a higher count in each of the arrays.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

// The 22 global shortcut actions in their fixed order. The underlying value is the hotkey's
// numeric identifier; 2014 to 2019 name no case.
enum class HotkeyID : std::uint32_t {
  // Each value is written out rather than counted up, so inserting or moving a case leaves the
  // identifiers of the others unchanged.
  freezeCapture = 1001,
  regionOCR = 1002,
  regionTranslate = 1003,
  selectionTranslate = 1004,
  selectionAI = 1005,
  winLeft = 2001,
  winRight = 2002,
  winTop = 2003,
  winBottom = 2004,
  winMaximize = 2005,
  winCenter = 2006,
  winLeftTwoThirds = 2007,
  winRightOneThird = 2008,
  winTopLeft = 2009,
  winTopRight = 2010,
  winBottomLeft = 2011,
  winBottomRight = 2012,
  winNextDisplay = 2013,
  tileHorizontal = 2020,
  tileVertical = 2021,
  tileSmart = 2022,
  tileUndo = 2023,
};

struct HotkeyIDName {
  HotkeyID id;
  std::string_view name;
};

// Every case in order with its hotkey name, which is the key of the default bindings, of
// customHotkeys and of registered_hotkeys.json.
inline constexpr std::array<HotkeyIDName, 22> hotkeyIDNames{{
    {HotkeyID::freezeCapture, "freezeCapture"},
    {HotkeyID::regionOCR, "regionOCR"},
    {HotkeyID::regionTranslate, "regionTranslate"},
    {HotkeyID::selectionTranslate, "selectionTranslate"},
    {HotkeyID::selectionAI, "selectionAI"},
    {HotkeyID::winLeft, "winLeft"},
    {HotkeyID::winRight, "winRight"},
    {HotkeyID::winTop, "winTop"},
    {HotkeyID::winBottom, "winBottom"},
    {HotkeyID::winMaximize, "winMaximize"},
    {HotkeyID::winCenter, "winCenter"},
    {HotkeyID::winLeftTwoThirds, "winLeftTwoThirds"},
    {HotkeyID::winRightOneThird, "winRightOneThird"},
    {HotkeyID::winTopLeft, "winTopLeft"},
    {HotkeyID::winTopRight, "winTopRight"},
    {HotkeyID::winBottomLeft, "winBottomLeft"},
    {HotkeyID::winBottomRight, "winBottomRight"},
    {HotkeyID::winNextDisplay, "winNextDisplay"},
    {HotkeyID::tileHorizontal, "tileHorizontal"},
    {HotkeyID::tileVertical, "tileVertical"},
    {HotkeyID::tileSmart, "tileSmart"},
    {HotkeyID::tileUndo, "tileUndo"},
}};

// The 22 hotkey names in order.
inline constexpr std::array<std::string_view, 22> hotkeyNames = [] {
  std::array<std::string_view, 22> names{};
  // Copied by position, so index i means the same hotkey here, in hotkeyIDNames and in
  // allHotkeyIDs.
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = hotkeyIDNames[i].name;
  return names;
}();

// Every case in order.
inline constexpr std::array<HotkeyID, 22> allHotkeyIDs = [] {
  std::array<HotkeyID, 22> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = hotkeyIDNames[i].id;
  return ids;
}();

constexpr std::uint32_t identifier(HotkeyID id) { return static_cast<std::uint32_t>(id); }

// Empty for a value without a table row, which a cast from a number can produce. The views point
// at string literals and so never dangle.
constexpr std::string_view hotkeyName(HotkeyID id) {
  for (const auto& entry : hotkeyIDNames) {
    if (entry.id == id) return entry.name;
  }
  return {};
}

// Searches the table instead of casting, so a number from the gap such as 2014 gives nothing
// rather than a HotkeyID without a case; 2020 gives tileHorizontal.
constexpr std::optional<HotkeyID> hotkeyIDFromIdentifier(std::uint32_t value) {
  for (const auto& entry : hotkeyIDNames) {
    if (identifier(entry.id) == value) return entry.id;
  }
  return std::nullopt;
}

// The match is exact and case-sensitive: "winLeft" is found, "winleft" is not.
constexpr std::optional<HotkeyID> hotkeyIDFromName(std::string_view name) {
  for (const auto& entry : hotkeyIDNames) {
    if (entry.name == name) return entry.id;
  }
  return std::nullopt;
}

}  // namespace quorvane
