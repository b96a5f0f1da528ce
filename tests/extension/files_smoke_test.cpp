// Files itself loads the module from its extension folder and shows our menus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files_process.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  testing::programOutput(arguments);
}

TEST(FilesSmokeTest, FilesLoadsTheModuleAndShowsItsMenusWithoutWarnings) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  testing::IsolatedEnvironment env;
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  testing::TempDir work;
  const fs::path home = work / "home";
  const fs::path docs = home / "Docs";
  work.write("home/Docs/notes.txt", "notes");
  testing::FilesProcess files(QUORVANE_FINDER_PLAIN_MODULE, home, docs, {"GSETTINGS_BACKEND=memory"});
  if (!files.unavailable().empty()) GTEST_SKIP() << files.unavailable();
  ASSERT_TRUE(files.waitForModule(30s)) << "Files did not load the module\n" << files.log();

  // The folder's window: its background menu, then the menu of the selected file.
  const auto window = files.waitForWindow("Docs", 30s);
  ASSERT_TRUE(window) << files.log();
  xdotool({"windowactivate", "--sync", *window});
  xdotool({"windowsize", "--sync", *window, "900", "600"});
  xdotool({"mousemove", "--window", *window, "600", "450", "click", "3"});
  std::this_thread::sleep_for(1500ms);
  xdotool({"key", "Escape"});
  xdotool({"key", "ctrl+a"});
  xdotool({"key", "shift+F10"});
  std::this_thread::sleep_for(1500ms);
  xdotool({"key", "Escape"});
  std::this_thread::sleep_for(500ms);

  EXPECT_TRUE(files.alive()) << files.log();
  // GTK 4.8 keeps the pages of nested submenus when Files refreshes a context menu in place
  // and warns when the next refresh adds them again; plain GTK does the same without us.
  std::string text;
  std::istringstream lines(files.log());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("duplicate child name in GtkStack") == std::string::npos) text += line + "\n";
  }
  for (const char* ours : {"quorvane-finder", "QuorvaneFinder", "local.quorvane.finder"}) {
    EXPECT_EQ(text.find(ours), std::string::npos) << ours << "\n" << text;
  }
  EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gtk-WARNING"), std::string::npos) << text;
  EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvane
