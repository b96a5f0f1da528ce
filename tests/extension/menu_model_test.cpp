/*
 * Checks the context menu that buildMenu makes from a menu kind, a list of locations and a
 * MenuSources. Most tests fill the in-memory Sources below, build a menu, and then compare it as
 * indented text or look up single entries by title to check their action, locations and badge.
 * Changing a field of Sources between two builds is how a test shows that one setting alone adds,
 * drops or renames an entry. The last test swaps in StoreMenuSources and lets it read real files
 * from an isolated support folder.
 */
#include "extension/menu_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shared/hotkey_binding.h"
#include "shared/preferences_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Values a build reads, without files; the store-backed sources have a test of their own.
struct Sources final : MenuSources {
  // Tests change this in place between builds; preferences() hands out the current state, so the
  // next buildMenu call sees the change.
  QuorvanePreferences prefs;
  // Order matters: the Open With test expects tools of one kind to keep the order they have here.
  std::vector<InstalledExternalTool> toolList;
  // Tool ids that count as having an icon of their own. An id missing here ends up with an empty
  // toolIconID on its entry.
  std::vector<std::string> iconIDs;
  // Editors whose entry does not list folders.
  std::vector<std::string> fileOnlyEditors;
  std::vector<std::string> templates;
  bool hidden = false;
  // Empty stands for no registration known, and then the menu shows its titles without shortcuts.
  std::optional<ActiveHotkeys> hotkeys;
  // Counts calls to activeHotkeys(), so a test can tell how often a build asks and that an items
  // menu does not ask at all.
  int hotkeyReads = 0;

  // Fixes the language, since AppLanguage::system would let the machine's locale decide the titles
  // that the tests compare.
  Sources() { prefs.language = AppLanguage::en; }
  QuorvanePreferences preferences() override { return prefs; }
  std::vector<InstalledExternalTool> tools() override { return toolList; }
  bool hasToolIcon(std::string_view id) override {
    return std::find(iconIDs.begin(), iconIDs.end(), id) != iconIDs.end();
  }
  // With fileOnlyEditors left empty every tool accepts folders, so only tests about that rule need
  // to fill the list.
  bool toolOpensFolders(const InstalledExternalTool& tool) override {
    return std::find(fileOnlyEditors.begin(), fileOnlyEditors.end(), tool.id) == fileOnlyEditors.end();
  }
  std::vector<std::string> templateNames() override { return templates; }
  bool hiddenFilesShown() override { return hidden; }
  // The count goes up before the answer is given, so a read that finds no registration is counted
  // too.
  std::optional<ActiveHotkeys> activeHotkeys() override {
    ++hotkeyReads;
    return hotkeys;
  }
};

// A trailing slash marks a path as a directory and stays in the path: "/home/a/Docs/" becomes a
// directory location, "/home/a/notes.txt" a plain file. Nothing on disk is consulted, so the paths
// need not exist.
ItemLocations files(std::initializer_list<const char*> paths) {
  ItemLocations urls;
  for (const char* p : paths) urls.push_back(ItemLocation::file(p, std::string_view(p).ends_with("/")));
  return urls;
}
// Marks the path as a directory without needing the trailing slash that files() looks for, so "/d"
// stays "/d" in the expected actions.
ItemLocation folder(const char* path) { return ItemLocation::file(path, true); }

// Writes one line per entry, parent before children, with two spaces for each level. An entry at
// depth 2, such as "Copy File Name" under Quorvane and More Copy, starts with four spaces.
void describe(const std::vector<MenuEntry>& entries, int depth, std::string& out) {
  for (const auto& e : entries) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    // A separator has no title to print, so it is finished here, before the title and children are
    // handled.
    if (e.type == MenuEntry::Type::separator) {
      out += "---\n";
      continue;
    }
    out += e.title;
    out += e.type == MenuEntry::Type::submenu ? " >\n" : "\n";
    describe(e.children, depth + 1, out);
  }
}
std::string describe(const std::optional<ContextMenu>& menu) {
  if (!menu) return "<none>";
  std::string out;
  describe(menu->entries, 0, out);
  return out;
}

// Searches depth first and returns the first entry whose whole title matches, so a parent wins
// over its children and earlier entries over later ones. The pointer leads into the menu's own
// vectors: it holds only while that menu lives and is not reassigned. Results from a temporary
// menu must be used up within the same expression.
const MenuEntry* find(const std::vector<MenuEntry>& entries, std::string_view title) {
  for (const auto& e : entries) {
    if (e.title == title) return &e;
    if (const MenuEntry* inner = find(e.children, title)) return inner;
  }
  return nullptr;
}
const MenuEntry* find(const std::optional<ContextMenu>& menu, std::string_view title) {
  return menu ? find(menu->entries, title) : nullptr;
}
// Lists direct children only. A null submenu gives an empty list, so a missing submenu and one
// without children look the same here; tests that need the difference compare find() with nullptr.
std::vector<std::string> titles(const MenuEntry* submenu) {
  std::vector<std::string> out;
  if (!submenu) return out;
  for (const auto& e : submenu->children) {
    out.push_back(e.type == MenuEntry::Type::separator ? "---" : e.title);
  }
  return out;
}
// Empty when the entry is null or has no payload, as well as when the payload itself yields no
// action.
std::optional<QuorvaneAction> actionOf(const MenuEntry* entry) {
  return entry && entry->payload ? entry->payload->action() : std::nullopt;
}

// Derives the names from the id: "code" gives the title "code App" and the desktop file
// "code.desktop". The tests look entries up by that title and expect the bare id in the OpenWith
// action.
InstalledExternalTool tool(std::string id, ExternalToolKind kind) {
  return {id, id + " App", id + ".desktop", "/usr/share/applications/" + id + ".desktop", kind, false};
}

TEST(MenuModelTest, DefaultSelectionAndBackgroundMenus) {
  Sources sources;
  // The full text fixes order, nesting and separators at once. With default preferences and no
  // tools or templates there is no Open With, no AI Assistant and no template section, and a
  // single .txt file brings no text recognition entry.
  EXPECT_EQ(describe(buildMenu(MenuKind::items, files({"/home/a/notes.txt"}), sources)),
            "Copy Full Path\n"
            "New File >\n"
            "  Custom File Name…\n"
            "  Paste Clipboard as File\n"
            "  ---\n"
            "  Markdown (.md)\n"
            "  Plain Text (.txt)\n"
            "  Word Document (.docx)\n"
            "  Excel Workbook (.xlsx)\n"
            "  PowerPoint (.pptx)\n"
            "  JSON File (.json)\n"
            "  CSV Table (.csv)\n"
            "Quorvane >\n"
            "  More Copy >\n"
            "    Copy File Name\n"
            "    Copy Shell-Escaped Path\n"
            "    Copy @Path (AI Mention)\n"
            "    ---\n"
            "    Copy Directory Tree\n"
            "    Merge Files for AI (Redacted)\n"
            "  Ask in Codex…\n"
            "  Inspect Size & Details\n");

  const auto background = buildMenu(MenuKind::background, {folder("/home/a")}, sources);
  const std::string text = describe(background);
  // Only the end is compared, because this part belongs to the background menu alone. The two
  // leading spaces place these entries inside the Quorvane submenu.
  EXPECT_TRUE(text.ends_with("  Inspect Size & Details\n"
                             "  Freeze Capture\n"
                             "  Arrange Windows >\n"
                             "    Split Left/Right\n"
                             "    Split Top/Bottom\n"
                             "    Smart Tile 2\u20134 Windows\n"
                             "    Undo Arrange\n"
                             "  Show Hidden Files…\n"))
      << text;
  // The items menu above was built from the same sources, so a total of one also means that build
  // read no shortcuts.
  EXPECT_EQ(sources.hotkeyReads, 1);  // once per build, for all five shortcut items
}

TEST(MenuModelTest, NoMenuForEmptyOrNonFileSelections) {
  Sources sources;
  EXPECT_FALSE(buildMenu(MenuKind::items, {}, sources));
  ItemLocations mixed = files({"/tmp/a"});
  mixed.push_back(ItemLocation::nonFile());
  // One location that is not a file is enough to drop the whole menu, even beside a valid
  // "/tmp/a".
  EXPECT_FALSE(buildMenu(MenuKind::items, mixed, sources));
  EXPECT_FALSE(buildMenu(MenuKind::background, {ItemLocation::nonFile()}, sources));
}

// The count appears only for more than one item: one path gives "Copy Full Path", three give "Copy
// Full Paths (3)". The Chinese title follows the same rule with full-width brackets.
TEST(MenuModelTest, SelectionCountInTheCopyTitle) {
  const struct {
    AppLanguage language;
    ItemLocations urls;
    std::string title;
  } cases[] = {
      {AppLanguage::en, files({"/a"}), "Copy Full Path"},
      {AppLanguage::en, files({"/a", "/b", "/c"}), "Copy Full Paths (3)"},
      {AppLanguage::zhHans, files({"/a"}), "复制完整路径"},
      {AppLanguage::zhHans, files({"/a", "/b", "/c"}), "复制完整路径（3 项）"},
  };
  for (const auto& c : cases) {
    Sources sources;
    sources.prefs.language = c.language;
    const auto menu = buildMenu(MenuKind::items, c.urls, sources);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->entries.front().title, c.title);
    const auto& payload = *menu->entries.front().payload;
    EXPECT_EQ(std::get<MenuPayload::CopyPath>(payload.kind).format, ZandrellFormat::fullPath);
    // The payload carries the whole selection in its order, not just the first item.
    EXPECT_EQ(*payload.urls, c.urls);
  }
}

// A single file leads to its parent folder, a single folder or the background to the folder
// itself, and two items to no target, since the choice between them would be open. For
// "/home/a/notes.txt" the new file goes to "/home/a".
TEST(MenuModelTest, NewFileTarget) {
  const struct {
    MenuKind kind;
    ItemLocations urls;
    std::optional<fs::path> target;
  } cases[] = {
      {MenuKind::items, files({"/home/a/notes.txt"}), "/home/a"},
      {MenuKind::items, {folder("/home/a/Docs")}, "/home/a/Docs"},
      {MenuKind::items, files({"/home/a/Docs/"}), "/home/a/Docs/"},
      {MenuKind::items, files({"/home/a/x", "/home/a/y"}), std::nullopt},
      {MenuKind::background, {folder("/home/a/Docs")}, "/home/a/Docs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targetDirectory(c.kind, c.urls), c.target);
    Sources sources;
    const auto menu = buildMenu(c.kind, c.urls, sources);
    const MenuEntry* markdown = find(menu, "Markdown (.md)");
    // The menu has to agree with targetDirectory: the creating entries are there exactly when a
    // target exists.
    ASSERT_EQ(markdown != nullptr, c.target.has_value());
    if (!markdown) continue;
    EXPECT_EQ(*actionOf(markdown), (QuorvaneAction{QuorvaneAction::NewFile{NewFileKind::markdown, *c.target}}));
    // The payload names the folder that receives the file, not the selection: for
    // "/home/a/notes.txt" it holds the directory "/home/a".
    EXPECT_EQ(*markdown->payload->urls, ItemLocations{folder(c.target->c_str())});
  }
}

TEST(MenuModelTest, NewFileSeparatorsAndTemplates) {
  Sources sources;
  sources.prefs.showCustomNewFile = false;
  sources.prefs.showPasteClipboardAsFile = false;
  // The menu's own order wins over the one given here: csv is named first, yet Markdown comes out
  // ahead of it. The unknown kind is passed over without an entry.
  sources.prefs.enabledNewFileKinds = {"csv", "markdown", "unknown"};
  auto menu = buildMenu(MenuKind::background, {folder("/d")}, sources);
  EXPECT_EQ(titles(find(menu, "New File")), (std::vector<std::string>{"Markdown (.md)", "CSV Table (.csv)"}));

  sources.prefs.enabledNewFileKinds.clear();
  sources.templates = {"Invoice.docx", "会议纪要.md"};
  menu = buildMenu(MenuKind::background, {folder("/d")}, sources);
  // The separator belongs to the template section, so it is present even when no entry stands
  // above it.
  EXPECT_EQ(titles(find(menu, "New File")), (std::vector<std::string>{"---", "Invoice.docx", "会议纪要.md"}));
  EXPECT_EQ(*actionOf(find(menu, "会议纪要.md")),
            (QuorvaneAction{QuorvaneAction::TemplateNewFile{"会议纪要.md", "/d"}}));

  // Nothing left to create: no New File entry at all.
  sources.templates.clear();
  menu = buildMenu(MenuKind::background, {folder("/d")}, sources);
  EXPECT_EQ(find(menu, "New File"), nullptr);
}

TEST(MenuModelTest, TextRecognitionOnlyForImages) {
  Sources sources;
  // Images are told by extension, whatever its case: "a.PNG" and "b.jpeg" count, while "gif" is a
  // bare name without an extension and does not. The entry appears for a mixed selection but acts
  // on the images alone.
  auto menu = buildMenu(MenuKind::items, files({"/p/a.PNG", "/p/notes.txt", "/p/b.jpeg", "/p/gif"}), sources);
  const MenuEntry* ocr = find(menu, "Recognize Text (Offline OCR)");
  ASSERT_NE(ocr, nullptr);
  EXPECT_EQ(menu->entries[1].title, ocr->title);  // no New File for several items
  EXPECT_EQ(*actionOf(ocr), (QuorvaneAction{QuorvaneAction::OcrImages{{"/p/a.PNG", "/p/b.jpeg"}}}));
  EXPECT_EQ(*ocr->payload->urls, files({"/p/a.PNG", "/p/b.jpeg"}));

  EXPECT_EQ(find(buildMenu(MenuKind::items, files({"/p/notes.txt"}), sources), ocr->title), nullptr);
  // A folder named like an image must not count as one when its background is clicked.
  EXPECT_EQ(find(buildMenu(MenuKind::background, {folder("/p/x.png")}, sources), ocr->title), nullptr);
  sources.prefs.showImageOCR = false;
  EXPECT_EQ(find(buildMenu(MenuKind::items, files({"/p/a.png"}), sources), ocr->title), nullptr);
}

TEST(MenuModelTest, AIAssistantEntries) {
  Sources sources;
  // The assistant is off in default preferences, so the submenu has to be switched on before the
  // cases below.
  EXPECT_EQ(find(buildMenu(MenuKind::items, files({"/d/README.MD"}), sources), "AI Assistant"), nullptr);

  sources.prefs.ai.enabled = true;
  const struct {
    ItemLocations urls;
    std::vector<std::string> titles;
  } cases[] = {
      {files({"/d/README.MD"}), {"AI Document Summary", "AI Batch Rename Preview"}},
      {files({"/d/main.cpp"}), {"AI Document Summary", "AI Batch Rename Preview"}},
      {files({"/d/photo.png"}), {"AI Batch Rename Preview"}},
      {files({"/d/Makefile"}), {"AI Batch Rename Preview"}},
      {files({"/d/a.md", "/d/b.md"}), {"AI Batch Rename Preview"}},
  };
  // A summary needs exactly one file with a text-like extension, in any case: README.MD and
  // main.cpp qualify, while photo.png, Makefile and a pair of .md files get only the rename
  // preview.
  for (const auto& c : cases) {
    const auto menu = buildMenu(MenuKind::items, c.urls, sources);
    EXPECT_EQ(titles(find(menu, "AI Assistant")), c.titles) << *c.urls.front().path;
  }
  const auto menu = buildMenu(MenuKind::items, files({"/d/README.MD"}), sources);
  EXPECT_EQ(*actionOf(find(menu, "AI Document Summary")), (QuorvaneAction{QuorvaneAction::AiSummarize{"/d/README.MD"}}));
  EXPECT_EQ(find(buildMenu(MenuKind::background, {folder("/d")}, sources), "AI Assistant"), nullptr);
}

TEST(MenuModelTest, OpenWithTargetsAndGroups) {
  Sources sources;
  // Terminals and editors are mixed on purpose: the menu groups terminals first, then a separator,
  // then editors. The disabled xterm drops out, leaving gnome-terminal, separator, code, kate.
  sources.toolList = {tool("code", ExternalToolKind::editor), tool("gnome-terminal", ExternalToolKind::terminal),
                      tool("xterm", ExternalToolKind::terminal), tool("kate", ExternalToolKind::editor)};
  sources.prefs.disabledToolIDs = {"xterm"};
  sources.iconIDs = {"code"};

  auto menu = buildMenu(MenuKind::items, files({"/d/a.txt"}), sources);
  const MenuEntry* openWith = find(menu, "Open With");
  EXPECT_EQ(titles(openWith), (std::vector<std::string>{"gnome-terminal App", "---", "code App", "kate App"}));
  EXPECT_EQ(*actionOf(find(menu, "code App")), (QuorvaneAction{QuorvaneAction::OpenWith{"code", "/d/a.txt"}}));
  EXPECT_EQ(find(menu, "code App")->toolIconID, "code");
  // Without an icon of its own the tool has an empty icon id. The badge key tells only the kind,
  // editor or terminal.
  EXPECT_EQ(find(menu, "kate App")->toolIconID, "");
  EXPECT_EQ(find(menu, "kate App")->badge.key, "open.editor");
  EXPECT_EQ(find(menu, "gnome-terminal App")->badge.key, "open.term");

  menu = buildMenu(MenuKind::background, {folder("/d")}, sources);
  EXPECT_EQ(*actionOf(find(menu, "gnome-terminal App")),
            (QuorvaneAction{QuorvaneAction::OpenWith{"gnome-terminal", "/d"}}));
  EXPECT_EQ(find(buildMenu(MenuKind::items, files({"/d/a", "/d/b"}), sources), "Open With"), nullptr);

  sources.prefs.disabledToolIDs = {"gnome-terminal", "xterm"};
  menu = buildMenu(MenuKind::items, {folder("/d")}, sources);
  // With the terminals gone only one group is left, so the separator between the groups goes too.
  EXPECT_EQ(titles(find(menu, "Open With")), (std::vector<std::string>{"code App", "kate App"}));

  sources.prefs.disabledToolIDs = {"gnome-terminal", "xterm", "code", "kate"};
  EXPECT_EQ(find(buildMenu(MenuKind::items, {folder("/d")}, sources), "Open With"), nullptr);
}

// Text Editor opens files only; given a folder it would report "Is a directory".
TEST(MenuModelTest, AFolderIsOfferedOnlyToEditorsThatOpenFolders) {
  Sources sources;
  sources.toolList = {tool("gnome-terminal", ExternalToolKind::terminal), tool("code", ExternalToolKind::editor),
                      tool("gnome-text-editor", ExternalToolKind::editor)};
  sources.fileOnlyEditors = {"gnome-text-editor"};
  const std::vector<std::string> all{"gnome-terminal App", "---", "code App", "gnome-text-editor App"};
  const std::vector<std::string> forFolders{"gnome-terminal App", "---", "code App"};
  // The file-only editor drops out only when the target is a folder, whether that folder was
  // selected or its background clicked.
  EXPECT_EQ(titles(find(buildMenu(MenuKind::items, files({"/d/a.txt"}), sources), "Open With")), all);
  EXPECT_EQ(titles(find(buildMenu(MenuKind::items, {folder("/d")}, sources), "Open With")), forFolders);
  EXPECT_EQ(titles(find(buildMenu(MenuKind::background, {folder("/d")}, sources), "Open With")), forFolders);

  // No terminal and only file editors: nothing to open a folder with.
  sources.toolList = {tool("gnome-text-editor", ExternalToolKind::editor)};
  EXPECT_EQ(find(buildMenu(MenuKind::background, {folder("/d")}, sources), "Open With"), nullptr);
}

TEST(MenuModelTest, BackgroundOnlyEntriesAndTheHiddenFilesSwitch) {
  Sources sources;
  const auto items = buildMenu(MenuKind::items, files({"/d/a"}), sources);
  for (const char* title : {"Freeze Capture", "Arrange Windows", "Show Hidden Files…"}) {
    EXPECT_EQ(find(items, title), nullptr) << title;
  }
  EXPECT_EQ(sources.hotkeyReads, 0);

  auto background = buildMenu(MenuKind::background, {folder("/d")}, sources);
  // The badge key carries the state as well as the title, so both have to change together when
  // hidden files are shown.
  EXPECT_EQ(find(background, "Show Hidden Files…")->badge, (MenuBadge{"eye", BadgePalette::gray, "hidden.false"}));
  sources.hidden = true;
  background = buildMenu(MenuKind::background, {folder("/d")}, sources);
  const MenuEntry* hide = find(background, "Hide Hidden Files…");
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(hide->badge.key, "hidden.true");
  EXPECT_EQ(*actionOf(hide), (QuorvaneAction{QuorvaneAction::ToggleHiddenFiles{}}));
  EXPECT_EQ(*actionOf(find(background, "Freeze Capture")),
            (QuorvaneAction{QuorvaneAction::StartCapture{CaptureLaunchMode::freeze}}));
  EXPECT_EQ(*actionOf(find(background, "Undo Arrange")),
            (QuorvaneAction{QuorvaneAction::ArrangeWindows{WindowArrangeAction::undo}}));

  sources.prefs.showCaptureMenu = sources.prefs.showWindowMenu = sources.prefs.showToggleHiddenFiles = false;
  EXPECT_EQ(describe(buildMenu(MenuKind::background, {folder("/d")}, sources)).find("Freeze"), std::string::npos);
}

TEST(MenuModelTest, ShortcutTextsOnlyForRegisteredBindings) {
  QuorvanePreferences defaults;
  const HotkeyBinding split = *defaults.effectiveBinding("tileHorizontal");
  // The expected shortcut text comes from the default preferences rather than being spelled out,
  // so a changed default does not break this test.
  const HotkeyBinding capture = *defaults.effectiveBinding("freezeCapture");
  const std::string splitTitle = "Split Left/Right (" + split.displayString() + ")";
  const std::string captureTitle = "Freeze Capture (" + capture.displayString() + ")";
  const ActiveHotkeys registered{42, {{"tileHorizontal", split}, {"freezeCapture", capture}}};
  // Same key as the configured split binding but with Shift as its only modifier, and no capture
  // binding at all. One is a mismatch and the other a gap, and both must leave the title plain.
  const ActiveHotkeys differs{42, {{"tileHorizontal", HotkeyBinding{split.keyCode, HotkeyBinding::shiftMask}}}};

  const struct {
    std::optional<ActiveHotkeys> hotkeys;
    bool windowHotkeys, captureHotkeys;
    std::string split, capture;
  } cases[] = {
      {registered, true, true, splitTitle, captureTitle},
      {std::nullopt, true, true, "Split Left/Right", "Freeze Capture"},
      {registered, false, true, "Split Left/Right", captureTitle},
      {registered, true, false, splitTitle, "Freeze Capture"},
      {differs, true, true, "Split Left/Right", "Freeze Capture"},
  };
  // A shortcut shows only if its group is enabled and the registered binding equals the configured
  // one. find() compares whole titles, so finding "Split Left/Right" also proves that no shortcut
  // was appended to that entry.
  for (const auto& c : cases) {
    Sources sources;
    sources.hotkeys = c.hotkeys;
    sources.prefs.enableWindowHotkeys = c.windowHotkeys;
    sources.prefs.enableCaptureHotkeys = c.captureHotkeys;
    const auto menu = buildMenu(MenuKind::background, {folder("/d")}, sources);
    EXPECT_NE(find(menu, c.split), nullptr) << c.split << "\n" << describe(menu);
    EXPECT_NE(find(menu, c.capture), nullptr) << c.capture;
  }
}

TEST(MenuModelTest, EverySwitchOffStillLeavesAskInCodex) {
  Sources sources;
  auto& p = sources.prefs;
  p.showCopyPath = p.showMoreCopy = p.showNewFile = p.showOpenWith = p.showImageOCR = false;
  p.showToggleHiddenFiles = p.showFileInspector = p.showWindowMenu = p.showCaptureMenu = false;
  // Two items including an image: text recognition would be offered here if its switch were on.
  const ItemLocations urls = files({"/d/a.png", "/d/b.txt"});
  const auto menu = buildMenu(MenuKind::items, urls, sources);
  EXPECT_EQ(describe(menu), "Quorvane >\n  Ask in Codex…\n");
  EXPECT_EQ(*actionOf(find(menu, "Ask in Codex…")), (QuorvaneAction{QuorvaneAction::AskCodex{{"/d/a.png", "/d/b.txt"}}}));
  EXPECT_EQ(describe(buildMenu(MenuKind::background, {folder("/d")}, sources)), "Quorvane >\n  Ask in Codex…\n");
}

TEST(MenuModelTest, Languages) {
  const struct {
    AppLanguage language;
    const char* locale;
    bool chinese;
  } cases[] = {
      {AppLanguage::en, "zh_CN.UTF-8", false},
      {AppLanguage::zhHans, "en_US.UTF-8", true},
      {AppLanguage::system, "zh_CN.UTF-8", true},
      {AppLanguage::system, "en_GB.UTF-8", false},
  };
  for (const auto& c : cases) {
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared to let the
    // case's locale decide. The first two cases set a locale that contradicts the chosen language,
    // which has to win.
    testing::ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt),
        messages("LC_MESSAGES", std::nullopt), lang("LANG", c.locale);
    Sources sources;
    sources.prefs.language = c.language;
    // AI, a tool and a template are added so that the entries depending on them are there to be
    // compared.
    sources.prefs.ai.enabled = true;
    sources.toolList = {tool("kate", ExternalToolKind::editor)};
    sources.templates = {"Plan.md"};
    const auto menu = buildMenu(MenuKind::items, files({"/d/a.md"}), sources);
    const std::string text = describe(menu);
    const std::vector<std::string> zh = {"复制完整路径", "新建文件", "Markdown 文档 (.md)", "更多复制",
                                         "复制文件名", "在此处打开", "在 Codex 中提问…", "AI 助手",
                                         "AI 文档速览与追问", "查看大小与详情"};
    const std::vector<std::string> en = {"Copy Full Path", "New File", "Markdown (.md)", "More Copy",
                                         "Copy File Name", "Open With", "Ask in Codex…", "AI Assistant",
                                         "AI Document Summary", "Inspect Size & Details"};
    for (const auto& title : c.chinese ? zh : en) EXPECT_NE(find(menu, title), nullptr) << title << "\n" << text;
    // Names of their own are the same in both.
    for (const char* same : {"Quorvane", "kate App", "Plan.md"}) EXPECT_NE(find(menu, same), nullptr) << same;
    // The badge key differs by language too, so anything that looks badges up by key has to tell
    // the two apart.
    EXPECT_EQ(find(menu, c.chinese ? "复制文件名" : "Copy File Name")->badge.key,
              c.chinese ? "copy.name" : "copy.name.en");
  }
}

TEST(MenuModelTest, BadgesOfKinds) {
  // The two table formats share a colour, so symbol and key have to keep them apart.
  EXPECT_EQ(kindBadge(NewFileKind::csv).color, kindBadge(NewFileKind::excel).color);
  EXPECT_NE(kindBadge(NewFileKind::csv).symbol, kindBadge(NewFileKind::excel).symbol);
  EXPECT_NE(kindBadge(NewFileKind::csv).key, kindBadge(NewFileKind::excel).key);
  Sources sources;
  const auto menu = buildMenu(MenuKind::background, {folder("/d")}, sources);
  EXPECT_EQ(find(menu, "JSON File (.json)")->badge, (MenuBadge{"curlybraces", BadgePalette::amber, "kind.json"}));
  EXPECT_EQ(find(menu, "Quorvane")->badge.key, "quorvane.tools");
  EXPECT_EQ(find(menu, "Split Top/Bottom")->badge.color, BadgePalette::windowIndigo);
}

// The store-backed sources read the support folder's real files (the hidden-files state file
// where Files' own setting is not installed).
TEST(StoreMenuSourcesTest, ReadsTheSupportFolder) {
  // Created first, because the files below and the sources that read them depend on the folder it
  // provides.
  testing::IsolatedEnvironment env;
  fs::create_directories(env.sharedFolder() / "Templates");
  // Both values differ from what the other tests rely on: Chinese titles and a missing copy entry
  // can only come from this file having been read.
  std::ofstream(env.sharedFolder() / "preferences.json") << R"({"language": "zhHans", "showCopyPath": false})";
  std::ofstream(env.sharedFolder() / "Templates" / "Weekly.md") << "# week";
  std::ofstream(env.sharedFolder() / "hidden_files_state") << "1\n";
  // The schema id names one that is not installed, which sends the lookup to the state file
  // written above.
  StoreMenuSources sources(HiddenFilesSetting{.schemaID = "local.quorvane.test.Absent"});
  const auto menu = buildMenu(MenuKind::background, {folder(env.root().c_str())}, sources);
  EXPECT_EQ(find(menu, "复制完整路径"), nullptr);
  EXPECT_NE(find(menu, "Weekly.md"), nullptr);
  // The title offers to turn the display off, so the "1" in the state file was read as hidden
  // files being shown.
  EXPECT_NE(find(menu, "关闭隐藏文件显示…"), nullptr);
}

}  // namespace
}  // namespace quorvane
