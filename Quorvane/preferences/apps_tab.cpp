/*
 * Builds the list of installed terminals, editors and custom apps, where a row shows an icon, a
 * name, a badge and an on/off box. The constructor lays out the fixed widgets without their texts.
 * refresh() fills in texts, icons and check states from the view model, and first calls
 * rebuildList() when the tool list has changed. Clicks and toggles are passed to the view model,
 * and the next refresh() reads the result back.
 */
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Quorvane/preferences/preferences_home_view.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/external_tool_cache.h"
#include "shared/localization.h"

namespace quorvane {

namespace {

// The custom flag is tested before the kind, so an editor the user added reads "Custom App", not
// "Editor".
std::string badgeText(const InstalledExternalTool& tool) {
  if (tool.isCustom) return localized("自定义应用", "Custom App");
  if (tool.kind == ExternalToolKind::editor) return localized("编辑器", "Editor");
  return localized("终端", "Terminal");
}

// Falls back to a drawn symbol when the cache has no icon for the id or its bytes do not decode as
// PNG.
QPixmap toolPixmap(const InstalledExternalTool& tool, const QWidget& widget) {
  if (auto icon = ExternalToolCache::shared().icon(tool.id)) {
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(icon->png.data()), uint(icon->png.size()), "PNG")) {
      // Scaled to device pixels: at a ratio of 2 the result is 36x36, which the 18x18 label
      // shrinks again through setScaledContents. A picture that is not square is stretched.
      return pixmap.scaled(QSize(18, 18) * widget.devicePixelRatioF(), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    }
  }
  return preferencesSymbol(tool.kind == ExternalToolKind::editor ? "app.fill" : "terminal",
                           secondaryTextColor(widget), 18, widget.devicePixelRatioF());
}

}  // namespace

AppsTab::AppsTab(PreferencesHomeView& home) : PreferencesTab(home) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(10);
  auto* top = new QHBoxLayout();
  header = makeLabel(12, QFont::Normal, this, true);
  header->setWordWrap(true);
  addApp = new QPushButton(this);
  addApp->setFont(uiFont(11.5));
  rescan = new FixedWidthButton(4, 68, this);
  top->addWidget(header, 1);
  top->addWidget(addApp);
  top->addWidget(rescan);
  column->addLayout(top);
  list = new QListWidget(this);
  list->setAlternatingRowColors(true);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  column->addWidget(list, 1);
  QObject::connect(addApp, &QPushButton::clicked, this, [this] {
    home_.performOnViewModel([this](PreferencesViewModel& vm) { vm.addCustomApp(window()); });
  });
  QObject::connect(rescan, &QPushButton::clicked, this,
                   [this] { home_.performOnViewModel([](PreferencesViewModel& vm) { vm.rescanTools(); }); });
}

// Creates the rows only; icon, badge text, button text and check state stay unset until refresh()
// continues after this call.
void AppsTab::rebuildList() {
  list->clear();
  // The entries point at widgets of the rows being cleared, so the map has to be emptied along
  // with the list.
  lines.clear();
  shownTools_ = viewModel().installedTools();
  for (const auto& tool : shownTools_) {
    auto* item = new QListWidgetItem(list);
    auto* line = new QWidget(list);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(10);
    Line parts;
    parts.icon = new QLabel(line);
    parts.icon->setFixedSize(18, 18);
    parts.icon->setScaledContents(true);
    row->addWidget(parts.icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    parts.name = makeLabel(13, QFont::Medium, line);
    parts.name->setText(QString::fromStdString(tool.displayName));
    parts.badge = makeLabel(10.5, QFont::Normal, line, true);
    texts->addWidget(parts.name);
    texts->addWidget(parts.badge);
    row->addLayout(texts, 1);
    if (tool.isCustom) {
      parts.remove = new QPushButton(line);
      parts.remove->setFont(uiFont(10.5));
      row->addWidget(parts.remove);
      // The id is captured by value because tool refers into shownTools_, which the next rebuild
      // replaces.
      QObject::connect(parts.remove, &QPushButton::clicked, this, [this, id = tool.id] {
        // Removing rebuilds the list later; the click's own widgets stay until then.
        viewModel().removeCustomApp(id);
      });
    }
    parts.enabled = new QCheckBox(line);
    parts.enabled->setAccessibleName(QString::fromStdString(tool.displayName));
    row->addWidget(parts.enabled);
    QObject::connect(parts.enabled, &QCheckBox::toggled, this,
                     [this, id = tool.id](bool on) { viewModel().setToolEnabled(id, on); });
    // Rows are at least 40 high: a hint of 34 becomes 40, while 46 stays 46.
    item->setSizeHint(line->sizeHint().expandedTo(QSize(0, 40)));
    list->setItemWidget(item, line);
    lines[tool.id] = parts;
  }
}

void AppsTab::refresh() {
  auto& vm = viewModel();
  setLabelText(*header, localized("已检测到的本机终端、编辑器与自定义应用（图标已预缓存）",
                                  "Detected & Custom Apps (Pre-cached icons)"));
  setButtonText(*addApp, localized("+ 添加自定义应用", "+ Add Custom App"));
  rescan->setEnabled(!vm.isScanningTools());
  rescan->setContent(vm.isScanningTools() ? localized("扫描中…", "Scanning…") : localized("重新扫描", "Rescan"),
                     vm.isScanningTools());
  // Rows are kept while the tools are unchanged. The lookup below relies on an entry per tool; two
  // tools with the same id would share one, leaving the counts unequal and forcing a rebuild at
  // each refresh.
  if (vm.installedTools() != shownTools_ || lines.size() != shownTools_.size()) rebuildList();
  const auto& disabled = vm.prefs().disabledToolIDs;
  for (const auto& tool : shownTools_) {
    Line& parts = lines[tool.id];
    // Looked up each time: a later scan may have written the icon.
    parts.icon->setPixmap(toolPixmap(tool, *this));
    setLabelText(*parts.badge, badgeText(tool));
    if (parts.remove) setButtonText(*parts.remove, localized("移除", "Remove"));
    // The preferences list what is switched off, so a newly found tool starts checked. With "a"
    // disabled and tools "a" and "b", only "b" is checked.
    setCheckedQuietly(*parts.enabled, std::find(disabled.begin(), disabled.end(), tool.id) == disabled.end());
  }
}

}  // namespace quorvane
