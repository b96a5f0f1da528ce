/*
 * Builds the context menu as a tree of entries from the clicked locations and one snapshot of the
 * preferences, and turns a chosen entry into its action. buildMenu rejects unusable input, then a
 * Builder made for that one menu asks its section methods for entries and places them at the top
 * level or in the Quorvane submenu. Entries share immutable location lists and hold small
 * callables, so a large selection is turned into paths only when MenuPayload::action runs. The
 * free functions choose targets and filter kinds, tools and images. StoreMenuSources feeds the
 * build from the shared stores and keeps its readers and folder answers from one build to the
 * next.
 */
#include "extension/menu_model.h"

#include <algorithm>
#include <array>
#include <map>

#include "extension/state_readers.h"
#include "shared/external_tool_cache.h"
#include "shared/external_tool_catalog.h"
#include "shared/file_key.h"
#include "shared/hotkey_binding.h"
#include "shared/preferences_store.h"
#include "shared/template_catalog.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Compared exactly, so entries are lower case and have no dot. The array size has to match the
// list: a larger number would add empty entries, and those would match a file without an
// extension.
constexpr std::array<std::string_view, 9> imageExtensions{"png",  "jpg", "jpeg", "webp", "heic",
                                                          "tiff", "tif", "bmp",  "gif"};
// Decides whether a single selected item is offered the AI summary. The same rules hold as for the
// image list: lower case, no dot, exact count.
constexpr std::array<std::string_view, 22> documentExtensions{
    "pdf",  "md", "txt", "json", "csv", "yaml", "yml", "xml",  "html", "log", "swift",
    "py",   "js", "ts",  "tsx",  "go",  "rs",   "java", "c",  "cpp",  "h",   "sh"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Every location must have a path, since the optional is dereferenced unchecked; buildMenu
// guarantees this for the lists it passes on. Order and duplicates are kept.
QuorvaneAction::Paths pathsOf(const ItemLocations& urls) {
  QuorvaneAction::Paths paths;
  paths.reserve(urls.size());
  for (const auto& url : urls) paths.emplace_back(*url.path);
  return paths;
}

// For actions that are complete when the menu is built, such as one naming its target folder. The
// locations passed in are ignored, and each call returns a copy, so the callable can run more than
// once.
MenuPayload::MakeAction constant(QuorvaneAction action) {
  return [action = std::move(action)](const ItemLocations&) { return action; };
}

// Actions that carry the entry's locations, in order.
template <typename Case>
MenuPayload::MakeAction withPaths() {
  // Captures nothing: the paths are read from the payload's shared list when the entry is chosen.
  return [](const ItemLocations& urls) { return QuorvaneAction{Case{pathsOf(urls)}}; };
}

// One build: the snapshot of the preferences and the language it decides.
class Builder {
 public:
  // The preferences are loaded here once, so all sections of a menu see the same settings.
  // `sources` is held by reference and must outlive the build; the finished entries do not refer
  // to it.
  Builder(MenuKind kind, ItemLocations urls, MenuSources& sources)
      : kind_(kind),
        urls_(std::make_shared<const ItemLocations>(std::move(urls))),
        sources_(sources),
        prefs_(sources.preferences()),
        chinese_(prefersChinese(prefs_.language)) {}

  // The order of the calls is the order of the menu. For a selection the top level can hold copy
  // path, new file and text recognition, in that order, with the submenu last. A section method
  // that returns nothing simply leaves no entry.
  std::optional<ContextMenu> build() {
    ContextMenu top;
    std::vector<MenuEntry> tools;

    if (prefs_.showCopyPath) top.entries.push_back(copyFullPath());
    if (prefs_.showMoreCopy) tools.push_back(moreCopy());
    if (auto entry = newFile()) top.entries.push_back(std::move(*entry));
    if (auto entry = openWith()) tools.push_back(std::move(*entry));
    // Depends on no preference or menu kind, so the submenu has at least this entry even with all
    // options switched off.
    tools.push_back(item(text("在 Codex 中提问…", "Ask in Codex…"),
                         {"terminal", BadgePalette::slate, "open.codex"},
                         withPaths<QuorvaneAction::AskCodex>()));
    // These two work on selected files. In a background menu the only location would be the folder
    // itself.
    if (kind_ == MenuKind::items) {
      if (auto entry = recognizeText()) top.entries.push_back(std::move(*entry));
      if (prefs_.ai.enabled) tools.push_back(aiAssistant());
    }
    if (prefs_.showFileInspector) {
      tools.push_back(item(text("查看大小与详情", "Inspect Size & Details"),
                           {"chart.bar.doc.horizontal", BadgePalette::teal, "inspect.root"},
                           withPaths<QuorvaneAction::Inspect>()));
    }
    // These act on the screen, the windows or the view rather than on chosen files, so a selection
    // menu leaves them out.
    if (kind_ == MenuKind::background) {
      if (prefs_.showCaptureMenu) tools.push_back(freezeCapture());
      if (prefs_.showWindowMenu) tools.push_back(arrangeWindows());
      if (prefs_.showToggleHiddenFiles) tools.push_back(toggleHiddenFiles());
    }

    if (!tools.empty()) {
      top.entries.push_back(
          submenu("Quorvane", {"shippingbox", BadgePalette::gray, "quorvane.tools"}, std::move(tools)));
    }
    if (top.entries.empty()) return std::nullopt;
    return top;
  }

 private:
  std::string text(std::string_view zh, std::string_view en) const {
    return std::string(chinese_ ? zh : en);
  }

  using PayloadKind = decltype(MenuPayload::kind);
  // The payload is immutable and shared, so copying a MenuEntry copies a pointer and not the
  // location list.
  static MenuEntry item(std::string title, MenuBadge badge, PayloadKind kind,
                        std::shared_ptr<const ItemLocations> urls) {
    MenuEntry entry{MenuEntry::Type::item, std::move(title), badge};
    entry.payload = std::make_shared<const MenuPayload>(MenuPayload{std::move(kind), std::move(urls)});
    return entry;
  }
  // An entry about the menu's own locations.
  MenuEntry item(std::string title, MenuBadge badge, PayloadKind kind) const {
    return item(std::move(title), badge, std::move(kind), urls_);
  }
  // The payload stays null, so code that handles a choice must look at the entry's type or test
  // the pointer first.
  static MenuEntry submenu(std::string title, MenuBadge badge, std::vector<MenuEntry> children) {
    MenuEntry entry{MenuEntry::Type::submenu, std::move(title), badge};
    entry.children = std::move(children);
    return entry;
  }
  static MenuEntry separator() { return MenuEntry{MenuEntry::Type::separator}; }

  // A separate one-element list for entries whose target can differ from the selection, such as
  // the folder that holds a selected file.
  static std::shared_ptr<const ItemLocations> only(const std::string& path, bool isDirectory) {
    return std::make_shared<const ItemLocations>(ItemLocations{ItemLocation::file(path, isDirectory)});
  }

  // Only the title depends on the count: one location gives "Copy Full Path", three give "Copy
  // Full Paths (3)". The text to copy is formatted later, when the payload is performed.
  MenuEntry copyFullPath() const {
    const std::size_t count = urls_->size();
    const std::string n = std::to_string(count);
    std::string title = count == 1 ? text("复制完整路径", "Copy Full Path")
                                   : (chinese_ ? "复制完整路径（" + n + " 项）"
                                               : "Copy Full Paths (" + n + ")");
    return item(std::move(title), {"doc.on.clipboard", BadgePalette::blue, "copy.path"},
                MenuPayload::CopyPath{ZandrellFormat::fullPath});
  }

  // The entries above the separator hold a CopyPath, which performPayload carries out itself. The
  // two below hold a callable, so they are sent to the application instead.
  MenuEntry moreCopy() {
    std::vector<MenuEntry> children;
    // The symbol differs by language, so the key must differ too; with one key, a badge drawn for
    // one language could be shown for the other.
    children.push_back(item(text("复制文件名", "Copy File Name"),
                            chinese_ ? MenuBadge{"textformat", BadgePalette::blue, "copy.name"}
                                     : MenuBadge{"t.square", BadgePalette::blue, "copy.name.en"},
                            MenuPayload::CopyPath{ZandrellFormat::fileName}));
    children.push_back(item(text("复制 Shell 转义路径", "Copy Shell-Escaped Path"),
                            {"terminal", BadgePalette::blue, "copy.shell"},
                            MenuPayload::CopyPath{ZandrellFormat::shellEscaped}));
    children.push_back(item(text("复制 @路径（AI 引用）", "Copy @Path (AI Mention)"),
                            {"at", BadgePalette::purple, "copy.at"},
                            MenuPayload::CopyPath{ZandrellFormat::atMention}));
    children.push_back(separator());
    children.push_back(item(text("复制目录结构树", "Copy Directory Tree"),
                            {"list.bullet.indent", BadgePalette::purple, "copy.tree"},
                            moreCopy(MoreCopyMode::directoryTree)));
    children.push_back(item(text("合并复制文件内容（AI 脱敏）", "Merge Files for AI (Redacted)"),
                            {"sparkles", BadgePalette::purple, "copy.merge"},
                            moreCopy(MoreCopyMode::mergeForAI)));
    return submenu(text("更多复制", "More Copy"), {"doc.on.doc", BadgePalette::blue, "copy.more"},
                   std::move(children));
  }

  // Captures just the mode. The paths come from the payload's list at the time of the call, as in
  // withPaths.
  static MenuPayload::MakeAction moreCopy(MoreCopyMode mode) {
    return [mode](const ItemLocations& urls) {
      return QuorvaneAction{QuorvaneAction::MoreCopy{mode, pathsOf(urls)}};
    };
  }

  // Gives no submenu when the option is off, when there is no single folder to create in, or when
  // no child entry results.
  std::optional<MenuEntry> newFile() {
    if (!prefs_.showNewFile) return std::nullopt;
    const auto folder = targetDirectory(kind_, *urls_);
    if (!folder) return std::nullopt;
    // The entries concern the target folder, not the selection: for a selected /a/b.txt this list
    // holds /a, marked as a directory.
    const auto urls = only(folder->native(), true);
    std::vector<MenuEntry> children;
    if (prefs_.showCustomNewFile) {
      children.push_back(item(text("自定义文件名…", "Custom File Name…"),
                              {"pencil", BadgePalette::green, "create.custom"},
                              constant({QuorvaneAction::CustomNewFile{*folder}}), urls));
    }
    if (prefs_.showPasteClipboardAsFile) {
      children.push_back(item(text("粘贴剪贴板为文件", "Paste Clipboard as File"),
                              {"clipboard", BadgePalette::green, "create.paste"},
                              constant({QuorvaneAction::PasteClipboardFile{*folder}}), urls));
    }
    const auto kinds = enabledNewFileKinds(prefs_);
    // Added only when there are entries on both sides, so this separator neither opens nor closes
    // the list.
    if (!kinds.empty() && !children.empty()) children.push_back(separator());
    for (const NewFileKind kind : kinds) {
      children.push_back(item(kindTitle(kind), kindBadge(kind),
                              constant({QuorvaneAction::NewFile{kind, *folder}}), urls));
    }
    const auto templates = sources_.templateNames();
    if (!templates.empty()) children.push_back(separator());
    // All templates can share one badge key because symbol and colour are the same; the key stands
    // for the drawing, not for the entry. Template names are shown as they are, without
    // translation.
    for (const auto& name : templates) {
      children.push_back(item(name, {"doc.badge.gearshape", BadgePalette::green, "create.tpl"},
                              constant({QuorvaneAction::TemplateNewFile{name, *folder}}), urls));
    }
    if (children.empty()) return std::nullopt;
    return submenu(text("新建文件", "New File"), {"doc.badge.plus", BadgePalette::green, "create.root"},
                   std::move(children));
  }

  std::string kindTitle(NewFileKind kind) const { return displayName(kind, chinese_); }

  // Offers tools for exactly one target. The disabled tools are dropped first, so folder support
  // is looked up just for editors that could still appear.
  std::optional<MenuEntry> openWith() {
    if (!prefs_.showOpenWith) return std::nullopt;
    const auto target = singleTarget(kind_, *urls_);
    if (!target) return std::nullopt;
    // A background location is a folder whatever its flag says. For a selection, singleTarget has
    // already ensured that there is one item, so the first one decides.
    const bool folder = kind_ == MenuKind::background || urls_->front().isDirectory;
    auto tools = visibleTools(sources_.tools(), prefs_);
    // An editor that cannot open folders would only report the folder as an error.
    if (folder) {
      std::erase_if(tools, [&](const InstalledExternalTool& tool) {
        return tool.kind == ExternalToolKind::editor && !sources_.toolOpensFolders(tool);
      });
    }
    // Tested after the folder filter, which may have removed the last remaining tool.
    if (tools.empty()) return std::nullopt;
    const auto urls = only(target->native(), folder);

    std::vector<MenuEntry> children;
    // Appends the tools of one kind in their existing order and reports whether there were any.
    // Calling it once per kind is what groups terminals before editors.
    auto add = [&](ExternalToolKind kind, MenuBadge fallback) {
      bool any = false;
      for (const auto& tool : tools) {
        if (tool.kind != kind) continue;
        MenuEntry entry = item(tool.displayName, fallback,
                               constant({QuorvaneAction::OpenWith{tool.id, *target}}), urls);
        // The badge stays set in either case; the ID is filled in only when an icon exists.
        if (sources_.hasToolIcon(tool.id)) entry.toolIconID = tool.id;
        children.push_back(std::move(entry));
        any = true;
      }
      return any;
    };
    const bool terminals = add(ExternalToolKind::terminal, {"terminal", BadgePalette::slate, "open.term"});
    // Remembers where the editors begin, because whether a separator is needed is known only after
    // both passes. With two terminals and three editors this is 2, and the separator goes in at
    // index 2, giving six children.
    const std::size_t firstEditor = children.size();
    const bool editors = add(ExternalToolKind::editor,
                             {"chevron.left.forwardslash.chevron.right", BadgePalette::slate, "open.editor"});
    if (terminals && editors) {
      children.insert(children.begin() + static_cast<std::ptrdiff_t>(firstEditor), separator());
    }
    return submenu(text("在此处打开", "Open With"),
                   {"arrow.up.forward.app", BadgePalette::slate, "open.root"}, std::move(children));
  }

  // The payload holds the images alone, not the whole selection: for a.png, b.txt and c.JPG the
  // action gets a.png and c.JPG. Without an image there is no entry.
  std::optional<MenuEntry> recognizeText() const {
    if (!prefs_.showImageOCR) return std::nullopt;
    auto images = std::make_shared<const ItemLocations>(imageURLs(*urls_));
    if (images->empty()) return std::nullopt;
    return item(text("识别图片文字（离线 OCR）", "Recognize Text (Offline OCR)"),
                {"text.viewfinder", BadgePalette::captureOrange, "ocr.img"},
                withPaths<QuorvaneAction::OcrImages>(), images);
  }

  // The summary takes a single document, while renaming is offered for a selection of any size or
  // type. Reading the first path unchecked relies on the test in buildMenu.
  MenuEntry aiAssistant() {
    std::vector<MenuEntry> children;
    if (urls_->size() == 1 && isDocumentExtension(lowercasedPathExtension(*urls_->front().path))) {
      children.push_back(item(text("AI 文档速览与追问", "AI Document Summary"),
                              {"doc.text.magnifyingglass", BadgePalette::purple, "ai.doc"},
                              [](const ItemLocations& urls) {
                                // Reads the first location without a check, so this callable needs
                                // a non-empty list; the entry is added only when the selection has
                                // exactly one item.
                                return QuorvaneAction{QuorvaneAction::AiSummarize{*urls.front().path}};
                              }));
    }
    children.push_back(item(text("AI 智能重命名预览", "AI Batch Rename Preview"),
                            {"wand.and.stars", BadgePalette::purple, "ai.rename"},
                            withPaths<QuorvaneAction::AiBatchRename>()));
    return submenu(text("AI 助手", "AI Assistant"), {"sparkles", BadgePalette::purple, "ai.root"},
                   std::move(children));
  }

  // Read once per build, and only by a menu that shows a shortcut.
  const std::optional<ActiveHotkeys>& hotkeys() {
    // The separate flag is needed because an empty optional is a valid answer. Testing the
    // optional itself would read the record again for each title whenever there is none; a
    // background menu can ask five times, once for capture and four times for windows.
    if (!hotkeysRead_) {
      hotkeys_ = sources_.activeHotkeys();
      hotkeysRead_ = true;
    }
    return hotkeys_;
  }

  // Returns the plain title when there is no record of active hotkeys or the group is switched
  // off. Otherwise titleWithShortcut gets both the binding from the preferences and the bindings
  // in the record.
  std::string withShortcut(std::string title, std::string_view hotkeyName, bool enabled) {
    const auto& record = hotkeys();
    if (!record || !enabled) return title;
    return titleWithShortcut(title, hotkeyName, prefs_.effectiveBinding(hotkeyName),
                             record->bindings);
  }

  MenuEntry freezeCapture() {
    return item(withShortcut(text("冻结截图与标注", "Freeze Capture"), "freezeCapture",
                             prefs_.enableCaptureHotkeys),
                {"camera.viewfinder", BadgePalette::captureOrange, "cap.root"},
                constant({QuorvaneAction::StartCapture{CaptureLaunchMode::freeze}}));
  }

  MenuEntry arrangeWindows() {
    struct Row {
      std::string_view zh, en, symbol, key;
      WindowArrangeAction action;
      std::string_view hotkey;
    };
    // Badges keep string views of the symbol and key, so these must be literals or other text that
    // outlives the menu. `hotkey` is the name used to look up the binding and is independent of
    // the badge key.
    static constexpr Row rows[] = {
        {"双窗左右分屏", "Split Left/Right", "rectangle.split.2x1", "win.h",
         WindowArrangeAction::tileHorizontal, "tileHorizontal"},
        {"双窗上下分屏", "Split Top/Bottom", "rectangle.split.1x2", "win.v",
         WindowArrangeAction::tileVertical, "tileVertical"},
        {"多窗智能平铺", "Smart Tile 2\u20134 Windows", "rectangle.split.2x2", "win.a",
         WindowArrangeAction::tileSmart, "tileSmart"},
        {"撤销上次整理", "Undo Arrange", "arrow.uturn.backward", "win.z", WindowArrangeAction::undo,
         "tileUndo"},
    };
    std::vector<MenuEntry> children;
    for (const Row& row : rows) {
      children.push_back(item(withShortcut(text(row.zh, row.en), row.hotkey, prefs_.enableWindowHotkeys),
                              {row.symbol, BadgePalette::windowIndigo, row.key},
                              constant({QuorvaneAction::ArrangeWindows{row.action}})));
    }
    return submenu(text("整理窗口", "Arrange Windows"),
                   {"rectangle.split.2x2", BadgePalette::windowIndigo, "win.root"}, std::move(children));
  }

  MenuEntry toggleHiddenFiles() {
    // Read once and kept, so that title and badge describe the same state even if the setting
    // changes meanwhile. The title names what choosing the entry will do, while the key records
    // the present state.
    const bool shown = sources_.hiddenFilesShown();
    return item(shown ? text("关闭隐藏文件显示…", "Hide Hidden Files…")
                      : text("显示隐藏文件…", "Show Hidden Files…"),
                shown ? MenuBadge{"eye.slash", BadgePalette::gray, "hidden.true"}
                      : MenuBadge{"eye", BadgePalette::gray, "hidden.false"},
                constant({QuorvaneAction::ToggleHiddenFiles{}}));
  }

  MenuKind kind_;
  // Shared with the entries' payloads, which keep the list alive after the Builder is gone.
  std::shared_ptr<const ItemLocations> urls_;
  MenuSources& sources_;
  // Must stay declared before chinese_, which is initialised from it; members are initialised in
  // declaration order.
  QuorvanePreferences prefs_;
  bool chinese_;
  std::optional<ActiveHotkeys> hotkeys_;
  bool hotkeysRead_ = false;
};

}  // namespace

// Gives "jpg" for "/a/Photo.JPG", "gz" for "x.tar.gz", "png" for "/a/x.png/" and "bashrc" for
// ".bashrc". A name ending in a dot gives an empty string, as does the root "/".
std::string lowercasedPathExtension(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  // The directories are cut off before the dot is sought; otherwise "/v1.2/readme" would yield
  // "2/readme".
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    // Only ASCII letters change, whatever the locale, so the bytes of a UTF-8 name or one in
    // another encoding stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool isImageExtension(std::string_view extension) { return contains(imageExtensions, extension); }
bool isDocumentExtension(std::string_view extension) {
  return contains(documentExtensions, extension);
}

// Keeps order and duplicates. Locations without a path are skipped, so this function also accepts
// lists that buildMenu would refuse.
ItemLocations imageURLs(const ItemLocations& urls) {
  ItemLocations images;
  for (const auto& url : urls) {
    if (url.path && isImageExtension(lowercasedPathExtension(*url.path))) images.push_back(url);
  }
  return images;
}

// A background menu uses its first location. A selection must be a single item: /a/b.txt gives /a,
// a folder /a/b gives itself, and two items give nothing even if they lie in the same folder.
std::optional<fs::path> targetDirectory(MenuKind kind, const ItemLocations& urls) {
  if (urls.empty() || !urls.front().path) return std::nullopt;
  const ItemLocation& first = urls.front();
  if (kind == MenuKind::background) return fs::path(*first.path);
  if (urls.size() != 1) return std::nullopt;
  // A trailing slash also marks a folder, for a location whose flag was not set.
  if (first.isDirectory || first.path->ends_with('/')) return fs::path(*first.path);
  return fs::path(*first.path).parent_path();
}

// Unlike targetDirectory, this keeps a file as it is: /a/b.txt stays /a/b.txt instead of becoming
// /a.
std::optional<fs::path> singleTarget(MenuKind kind, const ItemLocations& urls) {
  if (urls.empty() || !urls.front().path || (kind == MenuKind::items && urls.size() != 1)) {
    return std::nullopt;
  }
  return fs::path(*urls.front().path);
}

// Walks the known kinds and not the preference list, so the menu order is that of allCases. A kind
// listed twice in the preferences appears once, and an unknown value has no effect.
std::vector<NewFileKind> enabledNewFileKinds(const QuorvanePreferences& prefs) {
  std::vector<NewFileKind> kinds;
  for (const NewFileKind kind : allCases<NewFileKind>()) {
    const auto raw = rawValue(kind);
    if (std::find(prefs.enabledNewFileKinds.begin(), prefs.enabledNewFileKinds.end(), raw) !=
        prefs.enabledNewFileKinds.end()) {
      kinds.push_back(kind);
    }
  }
  return kinds;
}

// The preferences list what is hidden, so a newly found tool appears until it is disabled. The
// result is a copy in the original order, which openWith can trim freely.
std::vector<InstalledExternalTool> visibleTools(const std::vector<InstalledExternalTool>& tools,
                                                const QuorvanePreferences& prefs) {
  std::vector<InstalledExternalTool> visible;
  for (const auto& tool : tools) {
    if (std::find(prefs.disabledToolIDs.begin(), prefs.disabledToolIDs.end(), tool.id) ==
        prefs.disabledToolIDs.end()) {
      visible.push_back(tool);
    }
  }
  return visible;
}

// A path copy has no callable and yields nothing. An empty function is caught as well, since
// calling one would throw.
std::optional<QuorvaneAction> MenuPayload::action() const {
  const auto* make = std::get_if<MakeAction>(&kind);
  if (!make || !*make) return std::nullopt;
  // Stands in for a null list, so the callable still gets a valid reference.
  static const ItemLocations none;
  return (*make)(urls ? *urls : none);
}

// The gate for all the code that dereferences a path unchecked: a single location without one
// rejects the whole menu. The test comes before the Builder, so a refused menu does not load the
// preferences.
std::optional<ContextMenu> buildMenu(MenuKind kind, ItemLocations urls, MenuSources& sources) {
  if (urls.empty()) return std::nullopt;
  for (const auto& url : urls) {
    if (!url.isFileURL()) return std::nullopt;
  }
  return Builder(kind, std::move(urls), sources).build();
}

// Lives as long as the StoreMenuSources object, so the readers and the cached folder answers carry
// over between menus.
struct StoreMenuSources::Readers {
  HiddenFilesStateReader hidden;
  ActiveHotkeysReader hotkeys;
  // Whether each editor's desktop entry opens folders, as of the entry's last change.
  std::map<std::string, std::pair<std::optional<FileKey>, bool>> opensFolders;
};

StoreMenuSources::StoreMenuSources(HiddenFilesSetting hiddenFiles)
    : readers_(std::make_unique<Readers>()), hiddenFiles_(std::move(hiddenFiles)) {}
// Defined here because destroying the unique_ptr needs the complete Readers type, which the header
// only declares.
StoreMenuSources::~StoreMenuSources() = default;

QuorvanePreferences StoreMenuSources::preferences() { return PreferencesStore::shared().load(); }
std::vector<InstalledExternalTool> StoreMenuSources::tools() {
  return ExternalToolCache::shared().tools();
}
bool StoreMenuSources::hasToolIcon(std::string_view id) {
  return ExternalToolCache::shared().icon(id) != nullptr;
}
// Remembers the answer for each desktop entry path and asks again once the file's key changes. The
// key is taken before the answer, so a change between the two leaves an old key behind and the
// next call asks again.
bool StoreMenuSources::toolOpensFolders(const InstalledExternalTool& tool) {
  const auto key = fileKeyOf(tool.appPath);
  // Without a key a change could not be noticed, so the answer is not stored. The qualified name
  // is essential: the member hides the free function, and an unqualified call would recurse into
  // this method.
  if (!key) return quorvane::toolOpensFolders(tool);
  auto& cached = readers_->opensFolders[tool.appPath];
  // A new map slot has no key and so differs from any real one, which makes the first lookup fill
  // it.
  if (cached.first != *key) cached = {*key, quorvane::toolOpensFolders(tool)};
  return cached.second;
}

std::vector<std::string> StoreMenuSources::templateNames() {
  return CustomTemplateCatalog::shared().names();
}
bool StoreMenuSources::hiddenFilesShown() {
  // The condition tests whether the setting could be read, not its value, so a live "false" also
  // takes precedence over the state file.
  if (const auto live = readHiddenFilesSetting(hiddenFiles_)) return *live;
  return readers_->hidden.hiddenFilesShown();
}
std::optional<ActiveHotkeys> StoreMenuSources::activeHotkeys() {
  return readers_->hotkeys.activeHotkeys();
}

}  // namespace quorvane
