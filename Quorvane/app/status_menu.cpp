/*
 * Turns one StatusMenuState snapshot into the rows of the tray menu as plain data, with no Qt
 * objects involved. A small builder picks the language of each title and adds shortcuts, and
 * buildStatusMenu assembles the lists from the inside out, moving the quarter-screen rows into the
 * window list and that list into the top level. The controller compares the result with the rows
 * it last showed and fills the real menu from it, so whatever should cause a refresh has to show
 * up in these items.
 */
#include "Quorvane/app/status_menu.h"

#include "shared/quorvane_action.h"
#include "shared/raw_enum.h"

namespace quorvane {

namespace {

using Kind = StatusMenuItem::Kind;
using Command = StatusMenuCommand;

class MenuBuilder {
 public:
  // Keeps a reference, so the state must outlive the builder; a temporary passed here would
  // dangle.
  explicit MenuBuilder(const StatusMenuState& state) : state_(state) {}

  std::string text(std::string_view zh, std::string_view en) const {
    return std::string(state_.chinese ? zh : en);
  }

  // A title with its shortcut appended only when that shortcut is really registered.
  std::string title(std::string_view zh, std::string_view en, std::string_view hotkeyName) const {
    return titleWithShortcut(text(zh, en), hotkeyName,
                             state_.preferences.effectiveBinding(hotkeyName), state_.activeHotkeys);
  }

  // The kind stays at its default, action. The controller dereferences the command of such a row
  // without checking it, so an action row must have one.
  static StatusMenuItem action(std::string title, Command command) {
    StatusMenuItem item;
    item.title = std::move(title);
    item.command = command;
    return item;
  }

  StatusMenuItem window(std::string_view zh, std::string_view en, std::string_view hotkeyName,
                        WindowArrangeAction arrange) const {
    StatusMenuItem item = action(title(zh, en, hotkeyName), Command::window);
    // The controller turns this string back into a WindowArrangeAction and adds no row when it
    // matches none.
    item.representedObject = std::string(rawValue(arrange));
    return item;
  }

  static StatusMenuItem separator() { return StatusMenuItem{.kind = Kind::separator}; }

  static StatusMenuItem submenu(std::string title, std::vector<StatusMenuItem> children) {
    return StatusMenuItem{.kind = Kind::submenu, .title = std::move(title),
                          .children = std::move(children)};
  }

 private:
  const StatusMenuState& state_;
};

}  // namespace

std::vector<StatusMenuItem> buildStatusMenu(const StatusMenuState& state) {
  using A = WindowArrangeAction;
  const MenuBuilder m(state);

  // List order is display order. This list comes first because it is moved into the next one and
  // must not be used after that.
  std::vector<StatusMenuItem> quarters = {
      m.window("左上角", "Top Left", "winTopLeft", A::topLeft),
      m.window("右上角", "Top Right", "winTopRight", A::topRight),
      m.window("左下角", "Bottom Left", "winBottomLeft", A::bottomLeft),
      m.window("右下角", "Bottom Right", "winBottomRight", A::bottomRight),
  };
  std::vector<StatusMenuItem> arrange = {
      m.window("左半屏 / 跨左屏", "Left Half / Left Display", "winLeft", A::leftHalf),
      m.window("右半屏 / 跨右屏", "Right Half / Right Display", "winRight", A::rightHalf),
      m.window("左侧 2/3", "Left Two-Thirds", "winLeftTwoThirds", A::leftTwoThirds),
      m.window("右侧 1/3", "Right One-Third", "winRightOneThird", A::rightOneThird),
      MenuBuilder::submenu(m.text("四角分屏", "Quarter Screen"), std::move(quarters)),
      m.window("移至下一屏幕", "Next Display", "winNextDisplay", A::nextDisplay),
      MenuBuilder::separator(),
      m.window("双窗左右分屏", "Split 2 Windows Left/Right", "tileHorizontal", A::tileHorizontal),
      m.window("双窗上下分屏", "Split 2 Windows Top/Bottom", "tileVertical", A::tileVertical),
      m.window("多窗智能平铺", "Smart Tile 2\u20134 Windows", "tileSmart", A::tileSmart),
      m.window("撤销上次整理", "Undo Arrange", "tileUndo", A::undo),
  };

  std::vector<StatusMenuItem> menu = {
      MenuBuilder::action(m.title("冻结截图与标注", "Freeze Capture & Annotate", "freezeCapture"),
                          Command::freeze),
      MenuBuilder::action(m.title("提取屏幕文字", "Extract On-Screen Text", "regionOCR"),
                          Command::ocr),
      MenuBuilder::separator(),
      MenuBuilder::action(
          m.title("翻译选中的文字", "Translate Selected Text", "selectionTranslate"),
          Command::selectionTranslate),
      MenuBuilder::action(m.title("框选屏幕翻译", "Translate Screen Region", "regionTranslate"),
                          Command::translate),
      MenuBuilder::separator(),
  };
  // With AI off the row and its separator both go, so the separator that ends the list above
  // stands directly before the window submenu and two never meet.
  if (state.preferences.ai.enabled) {
    menu.push_back(MenuBuilder::action(
        m.title("用 AI 解释选中的文字", "Explain Selected Text with AI", "selectionAI"),
        Command::selectionAI));
    menu.push_back(MenuBuilder::separator());
  }
  menu.push_back(MenuBuilder::submenu(m.text("窗口整理", "Arrange Windows"), std::move(arrange)));

  // The title names what a click will do while the check mark shows the present state: with hidden
  // files showing, the row reads "Hide Hidden Files…" and is checked.
  StatusMenuItem hidden = MenuBuilder::action(
      state.showingHiddenFiles ? m.text("关闭隐藏文件显示\u2026", "Hide Hidden Files\u2026")
                               : m.text("显示隐藏文件\u2026", "Show Hidden Files\u2026"),
      Command::toggleHidden);
  hidden.checkable = true;
  hidden.checked = state.showingHiddenFiles;
  menu.push_back(std::move(hidden));

  menu.push_back(MenuBuilder::separator());
  StatusMenuItem preferences =
      MenuBuilder::action(m.text("偏好设置\u2026", "Preferences\u2026"), Command::preferences);
  // The controller maps "," to the comma key and any other non-empty string to Q, so a new key
  // needs a change there as well.
  preferences.keyEquivalent = ",";
  menu.push_back(std::move(preferences));
  StatusMenuItem quit = MenuBuilder::action(m.text("退出 ", "Quit ") + "Quorvane", Command::quit);
  quit.keyEquivalent = "q";
  menu.push_back(std::move(quit));
  return menu;
}

}  // namespace quorvane
