// The module's hand-off against the built application, which the bus starts from the build
// tree's copy of the installed service file: the whole way from a chosen entry to the action.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/extension/nautilus_host.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::fakeFileInfo;
using testing::fileURI;
using testing::findItem;
using testing::runUntil;

std::string clipboardText() {
  return testing::programOutput({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
}

class ApplicationHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(gtk_init_check());
    ASSERT_TRUE(host.loaded());
    fs::create_directories(env.sharedFolder());
    std::ofstream(env.sharedFolder() / "preferences.json") << R"({"language": "en"})";
    files.write("Docs/a b.txt", "a");
    files.write("Docs/notes.md", "n");
    bus.installApplicationService();
  }
  void TearDown() override {
    if (items) nautilus_menu_item_list_free(items);
    // The bus started it; it is the test's to end.
    if (const auto pid = bus.ownerPid("local.quorvane"); pid && *pid > 0) ::kill(*pid, SIGTERM);
    EXPECT_TRUE(bus.waitForNameGone("local.quorvane", 30s));
  }

  testing::IsolatedEnvironment env;
  // Before the bus: what it starts inherits the display and the settings backend.
  testing::XvfbDisplay display;
  testing::ScopedEnv settings{"GSETTINGS_BACKEND", "memory"};
  testing::ScopedEnv gl{"GDK_DEBUG", "gl-disable"};
  testing::SessionBus bus;
  testing::TempDir files;
  testing::ExtensionModuleHost host{QUORVANE_FINDER_MODULE};
  GList* items = nullptr;
};

TEST_F(ApplicationHandOffTest, AFirstChoiceStartsTheApplicationAndTheNextOneIsServed) {
  NautilusFileInfo* docs = fakeFileInfo(fileURI((files.path() / "Docs").string()), true);
  GList selection{docs, nullptr, nullptr};
  items = nautilus_menu_provider_get_file_items(host.menuProvider(), &selection);
  g_object_unref(docs);
  NautilusMenuItem* tree = findItem(items, "Copy Directory Tree");
  ASSERT_NE(tree, nullptr);

  // No token yet: the choice only starts the application (Activate), which makes one.
  nautilus_menu_item_activate(tree);
  ASSERT_TRUE(runUntil([&] { return bus.nameHasOwner("local.quorvane"); }, 60, 0.05));
  ASSERT_TRUE(runUntil([&] { return fs::exists(env.sharedFolder() / ".ipc_token"); }, 60));
  runUntil([] { return false; }, 1);
  EXPECT_EQ(clipboardText().find("a b.txt"), std::string::npos);

  // The same entry again reaches the running application's Open with the token.
  nautilus_menu_item_activate(tree);
  std::string copied;
  EXPECT_TRUE(runUntil([&] { return (copied = clipboardText()).find("a b.txt") != std::string::npos; }, 60, 0.05))
      << copied;
  EXPECT_EQ(copied, "Docs/\n├── a b.txt\n└── notes.md");
}

}  // namespace
}  // namespace quorvane
