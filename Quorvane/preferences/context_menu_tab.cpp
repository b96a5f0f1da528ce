/*
 * Shows two cards of check boxes: one for the entries of the file manager's context menu, one for
 * the built-in new file types. The constructor creates the boxes from two tables and connects them
 * to the view model. refresh() then walks the same tables by index to set labels and check states,
 * so boxes and tables must stay in the same order.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QVBoxLayout>

#include "Quorvane/preferences/preferences_home_view.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/localization.h"
#include "shared/quorvane_action.h"

namespace quorvane {

namespace {

// Ties a check box to its preference through a pointer to member, so one loop can read and write
// all the flags.
struct MenuSwitch {
  bool QuorvanePreferences::*flag;
  const char* zh;
  const char* en;
};
// The order here is the order on the card. The size must match the rows: an extra row does not
// compile, while a missing one leaves an entry with null pointers. The "└" entries are only drawn
// as children; switching off their parent does not change them here.
const std::array<MenuSwitch, 11> kMenuSwitches{{
    {&QuorvanePreferences::showCopyPath, "复制完整路径", "Copy Full Path"},
    {&QuorvanePreferences::showMoreCopy, "更多复制（文件名 / Shell / @路径 / 目录树 / AI 脱敏合并）",
     "More Copy (Name / Shell / @Path / Tree / Merge for AI)"},
    {&QuorvanePreferences::showNewFile, "新建文件二级菜单", "New File Submenu"},
    {&QuorvanePreferences::showCustomNewFile, "  └ 自定义文件名…", "  └ Custom File Name…"},
    {&QuorvanePreferences::showPasteClipboardAsFile, "  └ 粘贴剪贴板为文件", "  └ Paste Clipboard as File"},
    {&QuorvanePreferences::showImageOCR, "右键图片离线 OCR 提字", "Right-Click Image Offline OCR"},
    {&QuorvanePreferences::showCaptureMenu, "冻结截图（目录空白处）", "Freeze Capture (Folder Background)"},
    {&QuorvanePreferences::showOpenWith, "在此处打开（终端 / 编辑器 / 自定义 App）",
     "Open With (Terminals / Editors / Custom Apps)"},
    {&QuorvanePreferences::showFileInspector, "查看大小与详情（Top 占用 / 分辨率 / SHA-256）",
     "Inspect Size & Details"},
    {&QuorvanePreferences::showWindowMenu, "整理窗口（目录空白处）", "Arrange Windows (Folder Background)"},
    {&QuorvanePreferences::showToggleHiddenFiles, "切换隐藏文件（目录空白处）",
     "Toggle Hidden Files (Folder Background)"},
}};

// Pairs of the enum value, used for the display name, and the raw string, which is what the
// preferences store.
constexpr auto& kKinds = RawEnumTraits<NewFileKind>::cases;

}  // namespace

ContextMenuTab::ContextMenuTab(PreferencesHomeView& home) : PreferencesTab(home) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(12);
  menuCard = new SettingsSectionCard(this);
  kindsCard = new SettingsSectionCard(this);
  column->addWidget(menuCard);
  column->addWidget(kindsCard);
  column->addStretch();

  menuCard->content().setSpacing(7);
  for (const MenuSwitch& entry : kMenuSwitches) {
    auto* box = new QCheckBox(menuCard);
    box->setFont(uiFont(12.5));
    menuCard->content().addWidget(box);
    menuSwitches.push_back(box);
    // The member pointer is copied into the handler; the flag is written first, so that persist()
    // already sees the new value.
    QObject::connect(box, &QCheckBox::toggled, this, [this, flag = entry.flag](bool on) {
      viewModel().mutablePrefs().*flag = on;
      viewModel().persist();
    });
  }

  auto* grid = new QGridLayout();
  grid->setVerticalSpacing(6);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    auto* box = new QCheckBox(kindsCard);
    box->setFont(uiFont(12));
    // Fills two columns row by row: index 0 goes to row 0, column 0, index 1 to row 0, column 1,
    // and index 5 to row 2, column 1.
    grid->addWidget(box, int(i / 2), int(i % 2), Qt::AlignLeft);
    kindSwitches.push_back(box);
    QObject::connect(box, &QCheckBox::toggled, this, [this, kind = std::string(kKinds[i].second)](bool on) {
      viewModel().setNewFileKindEnabled(kind, on);
    });
  }
  kindsCard->content().addLayout(grid);
}

void ContextMenuTab::refresh() {
  const auto& prefs = viewModel().prefs();
  menuCard->setTitle(localized("Files 右键菜单项", "Files Context Menu Items"));
  kindsCard->setTitle(localized("内置新建文件类型", "Built-in New File Types"));
  for (std::size_t i = 0; i < kMenuSwitches.size(); ++i) {
    setButtonText(*menuSwitches[i], localized(kMenuSwitches[i].zh, kMenuSwitches[i].en));
    // Uses the quiet setter because toggled is connected to a handler that writes and persists
    // preferences.
    setCheckedQuietly(*menuSwitches[i], prefs.*kMenuSwitches[i].flag);
  }
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    setButtonText(*kindSwitches[i], displayName(kKinds[i].first));
    const auto& kinds = prefs.enabledNewFileKinds;
    // This list names what is enabled, so a kind missing from it is unchecked and an empty list
    // clears all the boxes.
    setCheckedQuietly(*kindSwitches[i], std::find(kinds.begin(), kinds.end(), kKinds[i].second) != kinds.end());
  }
}

}  // namespace quorvane
