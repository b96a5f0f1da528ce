/*
 * Starts tools through TerminalLauncher::open on a machine of fake programs and checks what each
 * program was started with, or which error came back. A test installs desktop entries, writes the
 * tool cache, opens a tool by its id, then waits for the record the fake program leaves behind.
 * Order matters: the cache knows the entries that existed when it was written, and some tests
 * leave it stale on purpose to force another lookup. The fixture's folders and the LANGUAGE
 * variable are shared by the whole test, so they are in place before anything is opened.
 */
#include "Quorvane/app/terminal_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Quorvane/app/installed_tools.h"
#include "shared/external_tool.h"
#include "shared/preferences_store.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/recording_program.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using TerminalLauncher::LaunchError;

// A machine with fake terminals and editors: each is a desktop entry whose program records
// how it was started.
class LauncherTest : public ::testing::Test {
 protected:
  // The project folder must exist because started programs use it as their working directory, and
  // the shared folder because the tool cache is written there.
  LauncherTest() {
    fs::create_directories(project_);
    fs::create_directories(fixture_->sharedFolder());
  }

  // Installs `desktopFile` running `exec`, whose program `program` records into the returned
  // file.
  fs::path install(std::string_view desktopFile, std::string_view program, std::string_view exec,
                   int dataDir = 1) {
    // The record is named after the program, so two programs in one test never write to the same
    // file.
    const fs::path record = fixture_->root() / ("ran-" + std::string(program));
    testing::writeRecordingProgram(fixture_->bin() / program, record);
    fixture_->writeSimpleApp(fixture_->dataDir(dataDir), desktopFile, program, exec);
    return record;
  }

  // What the application does at launch: write the tool cache.
  void refreshCache(const std::vector<CustomAppEntry>& custom = {}) {
    refreshInstalledTools(fixture_->sharedFolder() / "external_tools.json",
                          fixture_->sharedFolder() / "icons", custom);
  }

  // Held by pointer so that a test can destroy it and build a fresh machine. It is declared before
  // project_ and file_, whose initial values are built from its root.
  std::unique_ptr<testing::DesktopFixture> fixture_ = std::make_unique<testing::DesktopFixture>();
  testing::ScopedEnv language_{"LANGUAGE", "en"};
  // Spaces, both kinds of command substitution, a semicolon and quotes: if the path ever went
  // through a shell it would be split up, or leave a file called "pwned".
  fs::path project_ = fixture_->root() / "My Project $(touch pwned); `id` 'q'";
  fs::path file_ = project_ / "notes \"draft\".md";
};

// Opens a file and expects the terminal in the folder that holds it. Each case gets a fresh
// machine, so a terminal installed for an earlier case can't be picked up.
TEST_F(LauncherTest, TerminalsStartInTheFolderOfTheItem) {
  struct Case {
    const char* desktopFile;
    const char* program;
    const char* exec;
    const char* toolID;
    bool custom;
    // A function rather than a fixed list, because the folder is known only once the case has its
    // own fixture.
    std::function<Args(const std::string&)> expected;
  };
  // Some terminals take the folder in one argument after "=", others as a separate argument.
  // wezterm and xterm get no folder at all on the command line; for them the working directory
  // checked below is what counts, and wezterm's "." refers to it.
  const Case cases[] = {
      {"org.gnome.Terminal.desktop", "gnome-terminal", "gnome-terminal", "terminal", false,
       [](auto& d) { return Args{"--working-directory=" + d}; }},
      {"org.gnome.Console.desktop", "kgx", "kgx", "terminal", false,
       [](auto& d) { return Args{"--working-directory=" + d}; }},
      {"org.kde.konsole.desktop", "konsole", "konsole", "konsole", false,
       [](auto& d) { return Args{"--workdir", d}; }},
      {"kitty.desktop", "kitty", "kitty", "kitty", false,
       [](auto& d) { return Args{"--directory", d}; }},
      {"Alacritty.desktop", "alacritty", "alacritty", "alacritty", false,
       [](auto& d) { return Args{"--working-directory", d}; }},
      {"org.wezfurlong.wezterm.desktop", "wezterm", "wezterm start --cwd .", "wezterm", false,
       [](auto&) { return Args{"start", "--cwd", "."}; }},
      {"com.mitchellh.ghostty.desktop", "ghostty", "ghostty --gtk-single-instance=true", "ghostty",
       false, [](auto& d) { return Args{"--gtk-single-instance=true", "--working-directory=" + d}; }},
      {"debian-xterm.desktop", "xterm", "xterm", "xterm", false, [](auto&) { return Args{}; }},
      {"xfce4-terminal.desktop", "xfce4-terminal", "xfce4-terminal", "custom-xfce", true,
       [](auto& d) { return Args{"--working-directory=" + d}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    fixture_.reset();  // its variables are restored before the next one sets them
    fixture_ = std::make_unique<testing::DesktopFixture>();
    // Both paths still lead into the old fixture's root, so they are built again from the new one.
    project_ = fixture_->root() / "My Project $(touch pwned); `id` 'q'";
    file_ = project_ / "notes.md";
    // The constructor made the project folder for the first fixture only; this write puts it, with
    // the file, into the new one.
    fixture_->write(file_.lexically_relative(fixture_->root()).string(), "x");
    const fs::path record = install(c.desktopFile, c.program, c.exec);
    std::vector<CustomAppEntry> custom;
    if (c.custom) {
      custom.push_back({c.toolID, c.program,
                        (fixture_->dataDir(1) / "applications" / c.desktopFile).string(), true});
      // The custom list goes to the preferences store as well as to the refresh below, so that
      // both name the same app.
      QuorvanePreferences preferences;
      preferences.customApps = custom;
      ASSERT_TRUE(PreferencesStore::shared().save(preferences).has_value());
    }
    refreshCache(custom);

    auto opened = TerminalLauncher::open(c.toolID, file_);
    ASSERT_TRUE(opened.has_value()) << opened.error().localizedDescription();
    // The terminal runs as a process of its own, so its record may appear after open() has
    // returned.
    auto run = testing::waitForRun(record);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->arguments, c.expected(project_.string()));
    EXPECT_EQ(run->workingDirectory, fs::canonical(project_));
    // The command hidden in the folder's name would run with that folder as its working directory,
    // so that is where its file would turn up.
    EXPECT_FALSE(fs::exists(project_ / "pwned"));
  }
}

TEST_F(LauncherTest, EditorsGetTheItemItself) {
  const fs::path code = install("code.desktop", "code", "code --new-window %F");
  const fs::path kate = install("org.kde.kate.desktop", "kate", "kate");
  fixture_->write(file_.lexically_relative(fixture_->root()).string(), "x");
  refreshCache();

  struct Case {
    const char* toolID;
    fs::path record;
    fs::path item;
    Args expected;
  };
  // The path takes the place of %F and stays one argument despite its spaces and quotes.
  const Case cases[] = {
      {"vscode", code, project_, {"--new-window", project_.string()}},
      {"vscode", code, file_, {"--new-window", file_.string()}},
      // No file code in its entry: the item is still passed, as one argument.
      {"kate", kate, file_, {file_.string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.string());
    // Two cases share the record of "code"; a record left from the first would be taken for the
    // second run.
    fs::remove(c.record);
    auto opened = TerminalLauncher::open(c.toolID, c.item);
    ASSERT_TRUE(opened.has_value()) << opened.error().localizedDescription();
    auto run = testing::waitForRun(c.record);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->arguments, c.expected);
    // A folder is its own working directory, while a file is opened from the folder that holds it.
    EXPECT_EQ(run->workingDirectory, fs::canonical(project_));
  }
}

// The editor is installed after the cache was written, so open() has to refresh the tools to find
// it, and the refreshed cache has to reach the disk.
TEST_F(LauncherTest, UnknownIdIsFoundAfterARefresh) {
  const fs::path terminal = install("org.gnome.Terminal.desktop", "gnome-terminal", "gnome-terminal");
  refreshCache();
  const fs::path code = install("code.desktop", "code", "code %F");
  const fs::path cacheFile = fixture_->sharedFolder() / "external_tools.json";
  // Without this check the test could pass with the editor already in the cache.
  ASSERT_EQ(testing::readFile(cacheFile).find("vscode"), std::string::npos);

  auto opened = TerminalLauncher::open("vscode", project_);
  ASSERT_TRUE(opened.has_value()) << opened.error().localizedDescription();
  ASSERT_TRUE(testing::waitForRun(code).has_value());
  EXPECT_NE(testing::readFile(cacheFile).find("vscode"), std::string::npos);
}

TEST_F(LauncherTest, VanishedToolIsLookedUpAgain) {
  // The cache still names kitty's old entry; kitty now lives elsewhere.
  const fs::path record = install("kitty.desktop", "kitty", "kitty");
  const auto json = encodeInstalledTools({{"kitty", "kitty", "kitty.desktop",
                                           (fixture_->root() / "gone/kitty.desktop").string(),
                                           ExternalToolKind::terminal, false}});
  // Written by hand in place of refreshCache(), which would have recorded where kitty really is.
  fixture_->write("home/Quorvane/external_tools.json", *json);

  auto opened = TerminalLauncher::open("kitty", project_);
  ASSERT_TRUE(opened.has_value()) << opened.error().localizedDescription();
  auto run = testing::waitForRun(record);
  ASSERT_TRUE(run.has_value());
  // The entry found by the new lookup still gets kitty's own folder option.
  EXPECT_EQ(run->arguments, (Args{"--directory", project_.string()}));
}

TEST_F(LauncherTest, MissingToolsAreNotFound) {
  const fs::path custom = install("my-editor.desktop", "my-editor", "my-editor %f", 0);
  const std::vector<CustomAppEntry> apps = {{"custom-1", "Mine", custom.string(), false}};
  QuorvanePreferences preferences;
  preferences.customApps = apps;
  ASSERT_TRUE(PreferencesStore::shared().save(preferences).has_value());
  refreshCache(apps);
  fs::remove(fixture_->dataDir(0) / "applications/my-editor.desktop");

  // An id shaped like a path is looked up like any other id and comes back unchanged in the
  // message.
  for (const char* id : {"custom-1", "no-such-tool", "../../etc/passwd"}) {
    auto opened = TerminalLauncher::open(id, project_);
    ASSERT_FALSE(opened.has_value()) << id;
    EXPECT_EQ(opened.error().kind(), LaunchError::Kind::toolNotFound);
    EXPECT_EQ(opened.error().localizedDescription(), std::string("Application not found: ") + id);
  }
  // Replaces the fixture's "en" until the test ends. The same process gave English texts just
  // above, so the language is not fixed at the first message.
  testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
  EXPECT_EQ(LaunchError::toolNotFound("x").localizedDescription(), "未找到应用：x");
}

// In both cases the tool is found but can't be started, so the kind is launchFailed and not
// toolNotFound. The first message says "Visual Studio Code" though the entry is called "Code": the
// name shown is not the entry's.
TEST_F(LauncherTest, FailedStartsAreReported) {
  // An entry whose program is not installed, and a folder that is gone by the time it opens.
  fixture_->writeSimpleApp(fixture_->dataDir(1), "code.desktop", "Code", "code-missing %F");
  const fs::path record = install("kitty.desktop", "kitty", "kitty");
  refreshCache();

  struct Case {
    const char* toolID;
    fs::path item;
    const char* description;
  };
  const Case cases[] = {
      {"vscode", project_, "Could not start the application: Visual Studio Code"},
      {"kitty", fixture_->root() / "deleted/file.txt", "Could not start the application: kitty"},
  };
  for (const auto& c : cases) {
    auto opened = TerminalLauncher::open(c.toolID, c.item);
    ASSERT_FALSE(opened.has_value()) << c.toolID;
    EXPECT_EQ(opened.error().kind(), LaunchError::Kind::launchFailed);
    EXPECT_EQ(opened.error().localizedDescription(), c.description);
  }
  // The missing folder has to stop the start itself; kitty must not come up in some other folder.
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace quorvane
