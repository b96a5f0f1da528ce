/*
 * Answers key code lookups from one constant table, in both directions between Carbon codes and
 * evdev codes. The X keycode functions hold no data of their own: they call the evdev ones and add
 * or subtract the fixed offset. A code without a row gives an empty result, which passes unchanged
 * through the chained calls. The table is fixed at compile time, so there is nothing to initialise
 * or lock.
 */
#include "shared/carbon_key_codes.h"

#include <linux/input-event-codes.h>

#include <iterator>

namespace quorvane {
namespace {

// Ordered by Carbon code. Names are the US-layout keys (letters upper case) and the glyphs
// of Return, Tab and the arrows; every other key is shown by its code.
// clang-format off
constexpr CarbonKey kKeys[] = {
    {0, KEY_A, "A"},
    {1, KEY_S, "S"},
    {2, KEY_D, "D"},
    {3, KEY_F, "F"},
    {4, KEY_H, "H"},
    {5, KEY_G, "G"},
    {6, KEY_Z, "Z"},
    {7, KEY_X, "X"},
    {8, KEY_C, "C"},
    {9, KEY_V, "V"},
    {10, KEY_102ND, ""},  // ISO section key
    {11, KEY_B, "B"},
    {12, KEY_Q, "Q"},
    {13, KEY_W, "W"},
    {14, KEY_E, "E"},
    {15, KEY_R, "R"},
    {16, KEY_Y, "Y"},
    {17, KEY_T, "T"},
    {18, KEY_1, "1"},
    {19, KEY_2, "2"},
    {20, KEY_3, "3"},
    {21, KEY_4, "4"},
    {22, KEY_6, "6"},
    {23, KEY_5, "5"},
    {24, KEY_EQUAL, "="},
    {25, KEY_9, "9"},
    {26, KEY_7, "7"},
    {27, KEY_MINUS, "-"},
    {28, KEY_8, "8"},
    {29, KEY_0, "0"},
    {30, KEY_RIGHTBRACE, "]"},
    {31, KEY_O, "O"},
    {32, KEY_U, "U"},
    {33, KEY_LEFTBRACE, "["},
    {34, KEY_I, "I"},
    {35, KEY_P, "P"},
    {36, KEY_ENTER, "↩"},
    {37, KEY_L, "L"},
    {38, KEY_J, "J"},
    {39, KEY_APOSTROPHE, "'"},
    {40, KEY_K, "K"},
    {41, KEY_SEMICOLON, ";"},
    {42, KEY_BACKSLASH, "\\"},
    {43, KEY_COMMA, ","},
    {44, KEY_SLASH, "/"},
    {45, KEY_N, "N"},
    {46, KEY_M, "M"},
    {47, KEY_DOT, "."},
    {48, KEY_TAB, "⇥"},
    {49, KEY_SPACE, "Space"},
    {50, KEY_GRAVE, "`"},
    {51, KEY_BACKSPACE, ""},
    {53, KEY_ESC, ""},
    {64, KEY_F17, ""},
    {65, KEY_KPDOT, ""},
    {67, KEY_KPASTERISK, ""},
    {69, KEY_KPPLUS, ""},
    {71, KEY_NUMLOCK, ""},  // keypad Clear sits where Num Lock is
    {72, KEY_VOLUMEUP, ""},
    {73, KEY_VOLUMEDOWN, ""},
    {74, KEY_MUTE, ""},
    {75, KEY_KPSLASH, ""},
    {76, KEY_KPENTER, ""},
    {78, KEY_KPMINUS, ""},
    {79, KEY_F18, ""},
    {80, KEY_F19, ""},
    {81, KEY_KPEQUAL, ""},
    {82, KEY_KP0, ""},
    {83, KEY_KP1, ""},
    {84, KEY_KP2, ""},
    {85, KEY_KP3, ""},
    {86, KEY_KP4, ""},
    {87, KEY_KP5, ""},
    {88, KEY_KP6, ""},
    {89, KEY_KP7, ""},
    {90, KEY_F20, ""},
    {91, KEY_KP8, ""},
    {92, KEY_KP9, ""},
    {93, KEY_YEN, ""},
    {94, KEY_RO, ""},
    {95, KEY_KPJPCOMMA, ""},
    {96, KEY_F5, ""},
    {97, KEY_F6, ""},
    {98, KEY_F7, ""},
    {99, KEY_F3, ""},
    {100, KEY_F8, ""},
    {101, KEY_F9, ""},
    {102, KEY_HANJA, ""},  // JIS Eisu (LANG2)
    {103, KEY_F11, ""},
    {104, KEY_HANGEUL, ""},  // JIS Kana (LANG1)
    {105, KEY_F13, ""},
    {106, KEY_F16, ""},
    {107, KEY_F14, ""},
    {109, KEY_F10, ""},
    {110, KEY_COMPOSE, ""},  // context menu key
    {111, KEY_F12, ""},
    {113, KEY_F15, ""},
    {114, KEY_INSERT, ""},  // Help sits where Insert is
    {115, KEY_HOME, ""},
    {116, KEY_PAGEUP, ""},
    {117, KEY_DELETE, ""},
    {118, KEY_F4, ""},
    {119, KEY_END, ""},
    {120, KEY_F2, ""},
    {121, KEY_PAGEDOWN, ""},
    {122, KEY_F1, ""},
    {123, KEY_LEFT, "←"},
    {124, KEY_RIGHT, "→"},
    {125, KEY_DOWN, "↓"},
    {126, KEY_UP, "↑"},
};
// clang-format on

constexpr bool sortedByCarbonCode() {
  for (std::size_t i = 1; i < std::size(kKeys); ++i) {
    // Comparing with >= refuses equal neighbours as well as falling ones, so a Carbon code cannot
    // appear twice. Gaps are fine: 51 is followed by 53.
    if (kKeys[i - 1].carbonCode >= kKeys[i].carbonCode) return false;
  }
  return true;
}
// A row added out of order or with a Carbon code already taken stops the build here. Only the
// Carbon column is checked, not the evdev one.
static_assert(sortedByCarbonCode());

// Scans for an exact match rather than indexing, because the codes have gaps and a row's position
// is not its code. The pointer refers to static storage and stays valid; null means there is no
// such row, as for code 52.
const CarbonKey* findCarbon(std::uint32_t carbonCode) {
  for (const auto& key : kKeys) {
    if (key.carbonCode == carbonCode) return &key;
  }
  return nullptr;
}

}  // namespace

// The span views the static array, so callers may keep it for the life of the program.
std::span<const CarbonKey> carbonKeyTable() { return kKeys; }

// Absence needs an optional because 0 is a real Carbon code, that of the A key.
std::optional<std::uint32_t> evdevCodeForCarbon(std::uint32_t carbonCode) {
  if (const CarbonKey* key = findCarbon(carbonCode)) return key->evdevCode;
  return std::nullopt;
}

std::optional<std::uint32_t> carbonCodeForEvdev(std::uint32_t evdevCode) {
  for (const auto& key : kKeys) {
    // The first row wins, so if two rows ever shared an evdev code, the lower Carbon code would be
    // returned.
    if (key.evdevCode == evdevCode) return key.carbonCode;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> xKeycodeForCarbon(std::uint32_t carbonCode) {
  // For A, Carbon 0 gives evdev 30 and so X keycode 38.
  if (auto evdev = evdevCodeForCarbon(carbonCode)) return *evdev + kXKeycodeOffset;
  return std::nullopt;
}

std::optional<std::uint32_t> carbonCodeForXKeycode(std::uint32_t xKeycode) {
  // The codes are unsigned, so without this check keycode 5 would wrap round to 4294967293 instead
  // of going below zero. Keycode 8 passes and becomes evdev 0, which has no row and so gives
  // nothing.
  if (xKeycode < kXKeycodeOffset) return std::nullopt;
  return carbonCodeForEvdev(xKeycode - kXKeycodeOffset);
}

}  // namespace quorvane
