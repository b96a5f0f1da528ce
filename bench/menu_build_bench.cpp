// Files asks for the context menu on every right-click and waits for it: building it must
// stay far below one frame (target: under 1 ms for 100 selected files), with the stores'
// caches warm as they are from the second menu on.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "extension/menu_model.h"
#include "extension/nautilus/menu_items.h"
#include "shared/active_hotkeys.h"
#include "shared/external_tool.h"
#include "shared/preferences.h"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;

// A support folder with every file the menu reads, as the application leaves it.
struct SupportFolder {
  fs::path root;
  SupportFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    const fs::path shared = root / "Quorvane";
    fs::create_directories(shared / "Templates");
    fs::create_directories(shared / "icons");
    QuorvanePreferences prefs;
    prefs.language = AppLanguage::en;
    prefs.ai.enabled = true;
    std::ofstream(shared / "preferences.json") << encodePreferences(prefs).value();
    std::vector<InstalledExternalTool> tools = {
        {"gnome-terminal", "GNOME Terminal", "org.gnome.Terminal.desktop", "/usr/share/applications/org.gnome.Terminal.desktop", ExternalToolKind::terminal, false},
        {"kitty", "kitty", "kitty.desktop", "/usr/share/applications/kitty.desktop", ExternalToolKind::terminal, false},
        {"code", "Visual Studio Code", "code.desktop", "/usr/share/applications/code.desktop", ExternalToolKind::editor, false},
        {"gnome-text-editor", "Text Editor", "org.gnome.TextEditor.desktop", "/usr/share/applications/org.gnome.TextEditor.desktop", ExternalToolKind::editor, false},
    };
    std::ofstream(shared / "external_tools.json") << encodeInstalledTools(tools).value();
    for (const char* name : {"Invoice.docx", "Meeting.md", "Budget.xlsx"}) std::ofstream(shared / "Templates" / name) << "x";
    std::ofstream(shared / "hidden_files_state") << "1";
    // The process it names is not ours: each build checks, as it would after the app quit.
    ActiveHotkeys hotkeys{static_cast<std::int32_t>(::getpid()), {}};
    (void)writeActiveHotkeys(shared / "registered_hotkeys.json", hotkeys);
  }
  ~SupportFolder() { fs::remove_all(root); }
};

SupportFolder& supportFolder() {
  static SupportFolder folder;
  return folder;
}

ItemLocations selection(int count) {
  ItemLocations urls;
  for (int i = 0; i < count; ++i) {
    urls.push_back(ItemLocation::file("/home/user/Pictures/Holiday 2024/IMG_" + std::to_string(1000 + i) +
                                      (i % 3 ? ".jpg" : ".md")));
  }
  return urls;
}

StoreMenuSources& sources() {
  supportFolder();
  static StoreMenuSources instance;
  return instance;
}

void BM_SelectionMenu(benchmark::State& state) {
  const auto urls = selection(static_cast<int>(state.range(0)));
  buildMenu(MenuKind::items, urls, sources());  // warm the caches
  for (auto _ : state) benchmark::DoNotOptimize(buildMenu(MenuKind::items, urls, sources()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectionMenu)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BackgroundMenu(benchmark::State& state) {
  const ItemLocations folder{ItemLocation::file("/home/user/Pictures", true)};
  buildMenu(MenuKind::background, folder, sources());
  for (auto _ : state) benchmark::DoNotOptimize(buildMenu(MenuKind::background, folder, sources()));
}
BENCHMARK(BM_BackgroundMenu)->Unit(benchmark::kMicrosecond);

// What Files waits for: the model and the items it is handed.
void BM_SelectionMenuWithFilesItems(benchmark::State& state) {
  const auto urls = selection(static_cast<int>(state.range(0)));
  buildMenu(MenuKind::items, urls, sources());
  for (auto _ : state) {
    auto menu = buildMenu(MenuKind::items, urls, sources());
    GList* items = menuItemsFor(MenuKind::items, *menu);
    nautilus_menu_item_list_free(items);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectionMenuWithFilesItems)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
