/*
 * Checks the menu as plain data, before any Qt object is made from it. Each test prepares a
 * StatusMenuState, passes it to buildStatusMenu and compares the items that come back, either as a
 * text outline of the whole menu or by position. The state holds both the bindings the preferences
 * ask for and those actually registered, and much of the checking is about how the two together
 * decide whether a title shows a shortcut.
 */
#include "Quorvane/app/status_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "shared/hotkey_id.h"

namespace quorvane {
namespace {

// The menu as text: one line per item, submenus indented, "—" for separators, "[x]"/"[ ]"
// for the check state, "{,}" for a key equivalent and "<raw>" for a window action.
std::string outline(const std::vector<StatusMenuItem>& items, int depth = 0) {
  // Each level adds two spaces, so an item of the quarter-screen submenu, at depth 2, is indented
  // by four. The text ends in a newline, which the expected outlines must have too.
  std::string text;
  for (const auto& item : items) {
    text += std::string(depth * 2, ' ');
    // A separator prints only its dash. Any other field it might carry is skipped and would not
    // show in a comparison.
    if (item.kind == StatusMenuItem::Kind::separator) {
      text += "—\n";
      continue;
    }
    if (item.checkable) text += item.checked ? "[x] " : "[ ] ";
    text += item.title;
    if (!item.keyEquivalent.empty()) text += " {" + item.keyEquivalent + "}";
    if (!item.representedObject.empty()) text += " <" + item.representedObject + ">";
    text += "\n";
    if (item.kind == StatusMenuItem::Kind::submenu) text += outline(item.children, depth + 1);
  }
  return text;
}

// Every binding the preferences ask for, registered.
std::map<std::string, HotkeyBinding> registeredAsAsked(const QuorvanePreferences& preferences) {
  std::map<std::string, HotkeyBinding> active;
  for (auto name : hotkeyNames) {
    // A name without an effective binding gets no entry, so a missing key in the map means that
    // nothing is registered for it.
    if (auto binding = preferences.effectiveBinding(name)) active[std::string(name)] = *binding;
  }
  return active;
}

// AI is switched on before the bindings are collected, so the map is made from the preferences in
// their final form.
StatusMenuState englishWithAI() {
  StatusMenuState state;
  state.preferences.ai.enabled = true;
  state.activeHotkeys = registeredAsAsked(state.preferences);
  return state;
}

TEST(StatusMenu, EnglishWithEveryShortcutRegistered) {
  // Comparing the whole outline also catches a moved item, a lost separator or a wrong raw value,
  // which single lookups would miss.
  EXPECT_EQ(outline(buildStatusMenu(englishWithAI())), R"(Freeze Capture & Annotate (Alt+S)
Extract On-Screen Text (Ctrl+Alt+O)
—
Translate Selected Text (Ctrl+Alt+D)
Translate Screen Region (Ctrl+Alt+T)
—
Explain Selected Text with AI (Ctrl+Alt+E)
—
Arrange Windows
  Left Half / Left Display (Ctrl+Alt+←) <left>
  Right Half / Right Display (Ctrl+Alt+→) <right>
  Left Two-Thirds (Ctrl+Alt+[) <left-two-thirds>
  Right One-Third (Ctrl+Alt+]) <right-one-third>
  Quarter Screen
    Top Left (Ctrl+Alt+1) <top-left>
    Top Right (Ctrl+Alt+2) <top-right>
    Bottom Left (Ctrl+Alt+3) <bottom-left>
    Bottom Right (Ctrl+Alt+4) <bottom-right>
  Next Display (Ctrl+Alt+N) <next-display>
  —
  Split 2 Windows Left/Right (Ctrl+Alt+H) <tile-h>
  Split 2 Windows Top/Bottom (Ctrl+Alt+V) <tile-v>
  Smart Tile 2–4 Windows (Ctrl+Alt+A) <tile-smart>
  Undo Arrange (Ctrl+Alt+Z) <undo>
[ ] Show Hidden Files…
—
Preferences… {,}
Quit Quorvane {q}
)");
}

TEST(StatusMenu, ChineseWithoutAIAndHiddenFilesShown) {
  // AI is left at its default here, and the expected text has neither its item nor the separator
  // that would follow it.
  StatusMenuState state;
  state.chinese = true;
  state.showingHiddenFiles = true;
  // Nothing registered: no shortcut appears anywhere.
  EXPECT_EQ(outline(buildStatusMenu(state)), R"(冻结截图与标注
提取屏幕文字
—
翻译选中的文字
框选屏幕翻译
—
窗口整理
  左半屏 / 跨左屏 <left>
  右半屏 / 跨右屏 <right>
  左侧 2/3 <left-two-thirds>
  右侧 1/3 <right-one-third>
  四角分屏
    左上角 <top-left>
    右上角 <top-right>
    左下角 <bottom-left>
    右下角 <bottom-right>
  移至下一屏幕 <next-display>
  —
  双窗左右分屏 <tile-h>
  双窗上下分屏 <tile-v>
  多窗智能平铺 <tile-smart>
  撤销上次整理 <undo>
[x] 关闭隐藏文件显示…
—
偏好设置… {,}
退出 Quorvane {q}
)");
}

// The returned reference points into the vector passed in, so the caller has to keep that menu in
// a variable. A missing submenu throws, since there is no item to refer to, and the test then
// fails with that message.
const StatusMenuItem& windowSubmenu(const std::vector<StatusMenuItem>& menu) {
  for (const auto& item : menu) {
    if (item.kind == StatusMenuItem::Kind::submenu) return item;
  }
  throw std::logic_error("no window submenu");
}

TEST(StatusMenu, ShortcutsOnlyForBindingsReallyRegistered) {
  struct Case {
    const char* name;
    std::function<void(StatusMenuState&)> change;
    std::string freeze;
    std::string ocr;
    std::string leftHalf;
  };
  const Case cases[] = {
      {"all registered", [](StatusMenuState&) {}, "Freeze Capture & Annotate (Alt+S)",
       "Extract On-Screen Text (Ctrl+Alt+O)", "Left Half / Left Display (Ctrl+Alt+←)"},
      {"window group off",
       [](StatusMenuState& s) {
         // Both sides are changed: the group is switched off in the preferences, and its
         // registrations, whose names start with "win" or "tile", are removed. The capture
         // shortcuts must stay.
         s.preferences.enableWindowHotkeys = false;
         std::erase_if(s.activeHotkeys, [](const auto& e) {
           return e.first.starts_with("win") || e.first.starts_with("tile");
         });
       },
       "Freeze Capture & Annotate (Alt+S)", "Extract On-Screen Text (Ctrl+Alt+O)",
       "Left Half / Left Display"},
      {"custom shortcut refused, old one still registered",
       [](StatusMenuState& s) {
         // The preferences now ask for another key while Alt+S is still the registered one. As the
         // two differ, the title shows neither.
         s.preferences.customHotkeys["freezeCapture"] = {18, HotkeyBinding::optionMask};
       },
       "Freeze Capture & Annotate", "Extract On-Screen Text (Ctrl+Alt+O)",
       "Left Half / Left Display (Ctrl+Alt+←)"},
      {"cleared shortcut with a stale registration",
       [](StatusMenuState& s) { s.preferences.customHotkeys["regionOCR"] = HotkeyBinding::cleared(); },
       "Freeze Capture & Annotate (Alt+S)", "Extract On-Screen Text",
       "Left Half / Left Display (Ctrl+Alt+←)"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh state, so one change cannot leak into the next.
    StatusMenuState state = englishWithAI();
    c.change(state);
    const auto menu = buildStatusMenu(state);
    EXPECT_EQ(menu.at(0).title, c.freeze) << c.name;
    EXPECT_EQ(menu.at(1).title, c.ocr) << c.name;
    EXPECT_EQ(windowSubmenu(menu).children.at(0).title, c.leftHalf) << c.name;
  }
}

TEST(StatusMenu, TypographicCharacters) {
  const auto menu = buildStatusMenu(StatusMenuState{});
  // Position 9 counts the quarter-screen submenu at 4 and the separator at 6. The literal is split
  // after \x93 because the following 4 would otherwise be read as part of the hex escape.
  EXPECT_EQ(windowSubmenu(menu).children.at(9).title, "Smart Tile 2\xE2\x80\x93" "4 Windows");
  // Quit comes last, so the item before it is the preferences entry whatever else the menu holds.
  EXPECT_EQ(menu.at(menu.size() - 2).title, "Preferences\xE2\x80\xA6");
  EXPECT_NE(outline(menu).find("Show Hidden Files\xE2\x80\xA6"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
