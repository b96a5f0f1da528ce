// Our menus in the real Files on GNOME Shell (X11), chosen as a person chooses them: the file
// selected, its menu opened, the item found by reading the screen and clicked; the built
// application serves what reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/files_process.h"
#include "tests/support/gnome_shell_desktop.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::clickAt;
using testing::pressKeys;

constexpr const char* kFileChooser = "org.gtk.gtk4.Settings.FileChooser";

std::string clipboardText() {
  return testing::programOutput({"xclip", "-o", "-selection", "clipboard"});
}

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
WindowGeometry geometryOf(const std::string& window) {
  WindowGeometry g;
  const std::string shell = testing::programOutput({"xdotool", "getwindowgeometry", "--shell", window});
  std::istringstream lines(shell);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// Pictures for the closing notes, when asked for.
void keepScreen(const std::string& name) {
  if (const char* folder = std::getenv("QUORVANE_TEST_SCREENSHOTS")) {
    testing::saveScreenshot(testing::grabScreen(0, 0, 1920, 1080), std::string(folder) + "/" + name + ".png");
  }
}

class FilesOnGnome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    desktop.setSetting(kFileChooser, "show-hidden", "false");
    work.write("home/Docs/notes.txt", "notes");
    work.write("home/Docs/.draft", "hidden");
  }
  void TearDown() override {
    pressKeys("Escape");
    desktop.resetSetting(kFileChooser, "show-hidden");
  }

  void startApplication() {
    app = std::make_unique<testing::QuorvaneProcess>(std::vector<std::string>{"--login-item"});
    ASSERT_TRUE(app->waitForOutput("Quorvane is running", 60s)) << app->output();
  }
  void startFiles() {
    files = std::make_unique<testing::FilesProcess>(QUORVANE_FINDER_PLAIN_MODULE, work / "home", docs());
    if (!files->unavailable().empty()) GTEST_SKIP() << files->unavailable();
    ASSERT_TRUE(files->waitForModule(30s)) << files->log();
    auto found = files->waitForWindow("Docs", 30s);
    ASSERT_TRUE(found) << files->log();
    window = *found;
    testing::programOutput({"xdotool", "windowactivate", "--sync", window});
    std::this_thread::sleep_for(500ms);
  }
  fs::path docs() const { return work / "home/Docs"; }

  // Opens the menu of the selection (the keyboard's menu key) or of the folder's background
  // (a right click on its empty part).
  void openSelectionMenu() {
    clickAt(emptySpot());  // the view takes the keyboard
    pressKeys("ctrl+a");
    std::this_thread::sleep_for(300ms);
    before = testing::grabScreen(0, 0, 1920, 1080);
    pressKeys("shift+F10");
  }
  void openBackgroundMenu() {
    clickAt(emptySpot());
    std::this_thread::sleep_for(300ms);
    before = testing::grabScreen(0, 0, 1920, 1080);
    clickAt(emptySpot(), 3);
  }
  // A point in the view with no file under it (the folder's few files stand at its top left).
  testing::ScreenPoint emptySpot() const {
    const WindowGeometry g = geometryOf(window);
    return {g.x + g.width * 2 / 3, g.y + g.height * 2 / 3};
  }
  // Finds `label` in what the menu shows now and clicks it; false when it is not there.
  bool choose(const std::string& label) {
    const auto point = testing::waitForTextInChange(before, label);
    if (!point) {
      keepScreen("not-found-" + label);
      return false;
    }
    before = testing::grabScreen(0, 0, 1920, 1080);
    clickAt(*point);
    return true;
  }
  bool menuShows(const std::string& label, int timeoutMs = 3000) {
    if (testing::waitForTextInChange(before, label, timeoutMs)) return true;
    keepScreen("not-shown-" + label);
    return false;
  }
  void closeMenu() {
    pressKeys("Escape");
    pressKeys("Escape");
    std::this_thread::sleep_for(300ms);
  }

  testing::GnomeShellDesktop& desktop = testing::GnomeShellDesktop::shared();
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  testing::TempDir work;
  std::unique_ptr<testing::QuorvaneProcess> app;
  std::unique_ptr<testing::FilesProcess> files;
  std::string window;
  testing::Screenshot before;  // the screen before the menu changed
};

// Both menus hold a "Copy Full Path" and an "Inspect Size & Details"; the selected file's must
// act on the file, not on the folder around it.
TEST_F(FilesOnGnome, CopyFullPathAndInspectOnASelectedFileActOnThatFile) {
  startApplication();
  startFiles();
  const std::string file = (docs() / "notes.txt").string();

  openSelectionMenu();
  ASSERT_TRUE(menuShows("Copy Full Path")) << files->log();
  keepScreen("25.1-copy-full-path-on-a-selected-file");
  ASSERT_TRUE(choose("Copy Full Path"));
  std::string copied;
  for (int i = 0; i < 50 && (copied = clipboardText()) != file; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(copied, file);

  openSelectionMenu();
  ASSERT_TRUE(choose("Quorvane"));
  ASSERT_TRUE(choose("Inspect Size"));
  EXPECT_TRUE(files->waitForWindow("Inspector — notes.txt", 30s)) << app->output();
  EXPECT_EQ(app->count("Dispatching inspect"), 1u);
  pressKeys("ctrl+w");  // the inspector has the focus
  EXPECT_TRUE(files->alive()) << files->log();
}

// Ctrl+H in Files changes only Files' setting; the item still says what it will do.
TEST_F(FilesOnGnome, TheHiddenFilesItemFollowsCtrlH) {
  startApplication();
  startFiles();
  openBackgroundMenu();
  ASSERT_TRUE(choose("Quorvane"));
  EXPECT_TRUE(menuShows("Show Hidden Files"));
  closeMenu();

  pressKeys("ctrl+h");
  for (int i = 0; i < 50 && desktop.setting(kFileChooser, "show-hidden") != "true"; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(desktop.setting(kFileChooser, "show-hidden"), "true");
  openBackgroundMenu();
  ASSERT_TRUE(choose("Quorvane"));
  EXPECT_TRUE(menuShows("Hide Hidden Files"));
  keepScreen("29.1-after-ctrl-h-the-item-reads-hide-hidden-files");
}

// Files asks for the background menu only when the selection or the view changes; the shortcut
// the application registers after Files built it still shows.
TEST_F(FilesOnGnome, TheBackgroundMenuFollowsTheApplicationStartingLater) {
  startFiles();
  openBackgroundMenu();
  ASSERT_TRUE(choose("Quorvane"));
  ASSERT_TRUE(menuShows("Freeze Capture"));
  EXPECT_FALSE(menuShows("Freeze Capture (Alt+S)", 500));
  closeMenu();

  startApplication();
  const fs::path hotkeys = env.sharedFolder() / "registered_hotkeys.json";
  for (int i = 0; i < 100 && !fs::exists(hotkeys); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(fs::exists(hotkeys)) << app->output();
  std::this_thread::sleep_for(500ms);
  openBackgroundMenu();
  ASSERT_TRUE(choose("Quorvane"));
  EXPECT_TRUE(menuShows("Freeze Capture (Alt+S)"));
}

// A capture chosen in our Files menu waits until the menu has gone from the screen: the frozen
// picture is the window as it was before the menu opened.
TEST_F(FilesOnGnome, ACaptureFromTheMenuHasNoMenuInItsPicture) {
  startApplication();
  startFiles();
  const testing::ScreenPoint at = emptySpot();
  // Around the click: the menu and its submenu open within.
  const int x = std::clamp(at.x - 300, 0, 1920 - 700), y = std::clamp(at.y - 300, 0, 1080 - 600);
  clickAt(at);
  std::this_thread::sleep_for(300ms);
  const testing::Screenshot closed = testing::grabScreen(x, y, 700, 600);
  openBackgroundMenu();
  ASSERT_TRUE(choose("Quorvane"));
  ASSERT_TRUE(menuShows("Freeze Capture"));
  keepScreen("25.4-gnome-files-quorvane-menu-open");
  ASSERT_TRUE(choose("Freeze Capture"));
  for (int i = 0; i < 100 && app->count("The capture holds the keyboard and pointer") == 0; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(app->count("The capture holds the keyboard and pointer"), 1u) << app->output();
  // The whole display selected shows the frozen picture undimmed.
  pressKeys("ctrl+a");
  std::this_thread::sleep_for(800ms);
  keepScreen("25.4-gnome-files-capture-frozen-without-the-menu");
  EXPECT_GT(testing::alike(testing::grabScreen(x, y, 700, 600), closed), 0.97) << app->output();
  pressKeys("Escape");
}

}  // namespace
}  // namespace quorvane
