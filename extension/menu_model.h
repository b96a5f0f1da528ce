#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extension/item_location.h"
#include "extension/menu_badges.h"
#include "extension/path_format.h"
#include "platform/desktop/hidden_files_setting.h"
#include "shared/active_hotkeys.h"
#include "shared/external_tool.h"
#include "shared/preferences.h"
#include "shared/quorvane_action.h"

namespace quorvane {

// The selection menu (right-click on items) or the background menu of a folder.
enum class MenuKind { items, background };

// What one menu entry does: a path copy performed in Files, or an action for the application.
struct MenuPayload {
  struct CopyPath {
    ZandrellFormat format;
    bool operator==(const CopyPath&) const = default;
  };
  // The action is made from `urls` when the entry is chosen, so a menu for thousands of
  // files does not copy their paths into every entry.
  using MakeAction = std::function<QuorvaneAction(const ItemLocations& urls)>;
  std::variant<CopyPath, MakeAction> kind;
  // The locations the entry concerns. Shared, since most entries of one menu concern the
  // same selection.
  std::shared_ptr<const ItemLocations> urls;

  // The action for the application; nothing for a path copy.
  std::optional<QuorvaneAction> action() const;
};

struct MenuEntry {
  enum class Type { item, submenu, separator };
  Type type = Type::item;
  std::string title;
  MenuBadge badge;
  // An Open With tool with an icon of its own shows that icon instead of the badge.
  std::string toolIconID;
  std::shared_ptr<const MenuPayload> payload;  // items only
  std::vector<MenuEntry> children;             // submenus only; titled like the entry
};

// The top menu, titled "Quorvane".
struct ContextMenu {
  std::vector<MenuEntry> entries;
};

// Everything one build reads. Each call may touch a file-backed store; a build asks for the
// preferences once and for the other sources only when an entry needs them.
class MenuSources {
 public:
  virtual ~MenuSources() = default;
  virtual QuorvanePreferences preferences() = 0;
  virtual std::vector<InstalledExternalTool> tools() = 0;
  virtual bool hasToolIcon(std::string_view id) = 0;
  // Whether an editor can be handed a folder (its desktop entry says it opens them).
  virtual bool toolOpensFolders(const InstalledExternalTool& tool) = 0;
  virtual std::vector<std::string> templateNames() = 0;
  virtual bool hiddenFilesShown() = 0;
  virtual std::optional<ActiveHotkeys> activeHotkeys() = 0;
};

// The shared stores of the support folder and the two state readers. Whether hidden files are
// shown is read from Files' own setting, which Ctrl+H changes without us; the application's
// state file stands in only where that setting does not exist.
class StoreMenuSources final : public MenuSources {
 public:
  explicit StoreMenuSources(HiddenFilesSetting hiddenFiles = {});
  ~StoreMenuSources() override;
  QuorvanePreferences preferences() override;
  std::vector<InstalledExternalTool> tools() override;
  bool hasToolIcon(std::string_view id) override;
  bool toolOpensFolders(const InstalledExternalTool& tool) override;
  std::vector<std::string> templateNames() override;
  bool hiddenFilesShown() override;
  std::optional<ActiveHotkeys> activeHotkeys() override;

 private:
  struct Readers;
  std::unique_ptr<Readers> readers_;
  HiddenFilesSetting hiddenFiles_;
};

// The menu for `urls` (the selection, or the folder whose background was clicked); nothing
// for an empty list or one holding a location that is not a file URL.
std::optional<ContextMenu> buildMenu(MenuKind kind, ItemLocations urls, MenuSources& sources);

// Where New File creates: the clicked folder of a background menu; for the items menu only a
// single file URL: the folder itself, or the folder holding the file.
std::optional<std::filesystem::path> targetDirectory(MenuKind kind, const ItemLocations& urls);
// What Open With opens: the clicked folder, or the single selected item.
std::optional<std::filesystem::path> singleTarget(MenuKind kind, const ItemLocations& urls);

std::vector<NewFileKind> enabledNewFileKinds(const QuorvanePreferences& prefs);
std::vector<InstalledExternalTool> visibleTools(const std::vector<InstalledExternalTool>& tools,
                                                const QuorvanePreferences& prefs);
// The locations whose lower-cased extension names an image.
ItemLocations imageURLs(const ItemLocations& urls);
// The lower-cased text after the last dot of the last component ("" without a dot).
std::string lowercasedPathExtension(std::string_view path);
bool isImageExtension(std::string_view lowercasedExtension);
bool isDocumentExtension(std::string_view lowercasedExtension);

}  // namespace quorvane
