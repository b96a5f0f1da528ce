#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/gnome_shell_desktop.h"

namespace quorvane::testing {

// Where `phrase` (words separated by single blanks, as they read on one line) stands in a
// screenshot, found the way a person finds a menu item: by reading the screen (the tesseract
// command). The centre of the phrase in screen coordinates; nothing when it is not there.
std::optional<ScreenPoint> findText(const Screenshot& shot, std::string_view phrase);

// The same within what changed on the screen since `before` (a whole-screen shot), looked for
// again until `timeoutMs` passes: a menu that opened, a submenu that slid in. Reading only that
// part is quicker and reads small text better than reading the whole screen.
std::optional<ScreenPoint> waitForTextInChange(const Screenshot& before, std::string_view phrase,
                                               int timeoutMs = 10000);

// A click with the pause between press and release that a hand makes.
void clickAt(ScreenPoint point, int button = 1);

// Keys pressed and released as a person does ("ctrl+a", "shift+F10", "Escape").
void pressKeys(std::string_view combination);

// Writes the screenshot as a PNG (through the convert command); false when that fails.
bool saveScreenshot(const Screenshot& shot, const std::string& path);

}  // namespace quorvane::testing
