/*
 * Checks how desktop entries, plain programs and the user's own entries become one ordered tool
 * list. The fixture tests first fill a fake desktop with entries or programs and then call
 * detectInstalledTools, which reflects what is installed at that moment, so several tests install
 * something more and detect again. Results are compared as whole vectors, which makes order part
 * of the contract: catalog tools come first, custom ones after them. Separate cases ask whether an
 * editor can open folders and whether a window class belongs to a terminal, the latter without the
 * fixture.
 */
#include "shared/external_tool_catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/desktop_fixture.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::DesktopFixture;
using K = ExternalToolKind;

// Keeps the order of the tools, so comparing the result checks position and duplicates as well as
// membership.
std::vector<std::string> ids(const std::vector<InstalledExternalTool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.id);
  return out;
}

class CatalogTest : public ::testing::Test {
 protected:
  // Built anew for each test, so entries and programs added by one test do not reach the next.
  DesktopFixture fx;
};

TEST_F(CatalogTest, FindsInstalledApplicationsInTableOrder) {
  // Written in scrambled order and spread over the data folders.
  const auto kate = fx.writeSimpleApp(fx.dataDir(1), "org.kde.kate.desktop", "Kate", "kate -b %U");
  const auto code = fx.writeSimpleApp(fx.dataDir(0), "code.desktop", "Code", "code %F");
  const auto gnomeTerminal =
      fx.writeSimpleApp(fx.dataDir(1), "org.gnome.Terminal.desktop", "Terminal", "gnome-terminal");
  const auto alacritty =
      fx.writeSimpleApp(fx.dataHome(), "org.alacritty.Alacritty.desktop", "Alacritty", "alacritty");
  // Matches no row of the table and no custom entry, so it must be absent from the result.
  fx.writeSimpleApp(fx.dataDir(1), "unrelated.desktop", "Other", "other");

  const auto tools = detectInstalledTools({});
  // Kate was written first but comes last. The display name also belongs to the table: the entry
  // calls itself "Code", yet the tool is listed as "Visual Studio Code".
  const std::vector<InstalledExternalTool> expected = {
      {"terminal", "Terminal", "org.gnome.Terminal.desktop", gnomeTerminal, K::terminal, false},
      {"alacritty", "Alacritty", "org.alacritty.Alacritty.desktop", alacritty, K::terminal, false},
      {"vscode", "Visual Studio Code", "code.desktop", code, K::editor, false},
      {"kate", "Kate", "org.kde.kate.desktop", kate, K::editor, false},
  };
  EXPECT_EQ(tools, expected);
}

TEST_F(CatalogTest, TerminalRowTriesConsoleThenGnomeTerminalThenTheAlternativesLink) {
  EXPECT_TRUE(detectInstalledTools({}).empty());

  // With no desktop entry for this row, the link itself is enough. Its file name then serves as
  // bundleID and its path as appPath.
  const auto link = fx.addProgram("x-terminal-emulator");
  auto tools = detectInstalledTools({});
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].bundleID, "x-terminal-emulator");
  EXPECT_EQ(tools[0].appPath, link);

  // Nothing is removed between the steps, so each newly added candidate has to win over those
  // already present. The row is tried from Console down to the link, the reverse of the order of
  // installation here.
  fx.writeSimpleApp(fx.dataDir(1), "org.gnome.Terminal.desktop", "Terminal", "gnome-terminal");
  EXPECT_EQ(detectInstalledTools({})[0].bundleID, "org.gnome.Terminal.desktop");

  fx.writeSimpleApp(fx.dataDir(1), "org.gnome.Console.desktop", "Console", "kgx");
  tools = detectInstalledTools({});
  // Three candidates are installed by now, yet they share one row and give a single tool.
  EXPECT_EQ(ids(tools), std::vector<std::string>{"terminal"});
  EXPECT_EQ(tools[0].bundleID, "org.gnome.Console.desktop");
}

// x-terminal-emulator names one of the terminals listed by name, or one of its own.
TEST_F(CatalogTest, TheDefaultTerminalIsNotListedAgainUnderItsOwnName) {
  fx.writeSimpleApp(fx.dataDir(1), "debian-xterm.desktop", "XTerm", "xterm");
  fx.addProgram("xterm");
  // Points the link at another program. The old link has to go first because create_symlink fails
  // on an existing path; on the first call there is nothing to remove, which fs::remove accepts.
  const auto link = [&](const char* target) {
    fs::remove(fx.bin() / "x-terminal-emulator");
    fs::create_symlink(fx.addProgram(target), fx.bin() / "x-terminal-emulator");
  };
  link("lxterm");  // Debian's xterm in the locale's encoding
  EXPECT_EQ(ids(detectInstalledTools({})), std::vector<std::string>{"xterm"});
  link("xterm");
  EXPECT_EQ(ids(detectInstalledTools({})), std::vector<std::string>{"xterm"});
  // No listed terminal stands for this target, so the link gets the "terminal" row, which sorts
  // ahead of xterm in the table.
  link("terminator");
  EXPECT_EQ(ids(detectInstalledTools({})), (std::vector<std::string>{"terminal", "xterm"}));
}

TEST_F(CatalogTest, AnEditorOpensFoldersWhenItsEntrySaysSo) {
  const auto code = fx.writeApp(fx.dataDir(1), "code.desktop",
                                "[Desktop Entry]\nType=Application\nName=Code\nExec=code %F\n"
                                "MimeType=text/plain;inode/directory;\n");
  const auto text = fx.writeApp(fx.dataDir(1), "org.gnome.TextEditor.desktop",
                                "[Desktop Entry]\nType=Application\nName=Text Editor\n"
                                "Exec=gnome-text-editor %U\nMimeType=text/plain;\n");
  const auto program = fx.addProgram("my-editor");
  // The entry names inode/directory among its MIME types, which is the type of a folder. The text
  // editor below has only text/plain and is refused.
  EXPECT_TRUE(toolOpensFolders({"vscode", "Code", "code.desktop", code, K::editor, false}));
  EXPECT_FALSE(toolOpensFolders({"gnome-text-editor", "Text Editor", "", text, K::editor, false}));
  // A desktop entry that does not exist cannot declare folder support, so the answer is no.
  EXPECT_FALSE(toolOpensFolders({"gone", "Gone", "", (fx.root() / "gone.desktop").string(), K::editor, true}));
  // A plain program has no MIME list to consult, and is taken to accept folders.
  EXPECT_TRUE(toolOpensFolders({"mine", "Mine", "mine", program, K::editor, true}));
}

TEST_F(CatalogTest, HiddenOrUninstalledEntriesAreNotListed) {
  fx.writeSimpleApp(fx.dataDir(1), "code.desktop", "Code", "code");
  // The data home takes precedence over the data folders for the same desktop ID, so this Hidden
  // entry cancels the visible code.desktop written above.
  fx.writeApp(fx.dataHome(), "code.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
  // TryExec names a program that is not there yet, which makes the entry count as not installed.
  fx.writeApp(fx.dataDir(1), "kitty.desktop",
              "[Desktop Entry]\nType=Application\nName=kitty\nExec=kitty\nTryExec=kitty\n");
  // NoDisplay keeps an entry out of menus but does not mean it is uninstalled, so xterm is still
  // detected.
  fx.writeApp(fx.dataDir(1), "debian-xterm.desktop",
              "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nNoDisplay=true\n");
  EXPECT_EQ(ids(detectInstalledTools({})), std::vector<std::string>{"xterm"});

  // Supplying the TryExec program is enough to make kitty appear; its entry is unchanged.
  fx.addProgram("kitty");
  EXPECT_EQ(ids(detectInstalledTools({})), (std::vector<std::string>{"kitty", "xterm"}));
}

TEST_F(CatalogTest, CustomEntries) {
  const auto terminal =
      fx.writeSimpleApp(fx.dataDir(1), "org.gnome.Terminal.desktop", "Terminal", "gnome-terminal");
  const auto ownEntry = fx.writeSimpleApp(fx.dataHome(), "tools/my-editor.desktop", "Mine", "mine");
  const auto loose = fx.root() / "elsewhere/loose.desktop";
  fs::create_directories(loose.parent_path());
  // Same content at a different path: duplicates are told apart by path, so this copy is kept
  // beside the original.
  fs::copy_file(ownEntry, loose);
  const auto program = fx.addProgram("my-term");

  // The first path reaches the detected terminal by way of "..", so it has to be normalized before
  // it is recognized as a duplicate. "mine-again" repeats the path of "mine" and loses to the
  // earlier entry, and "gone" has no file. The last field selects the kind: true gives a terminal,
  // false an editor.
  const std::vector<CustomAppEntry> custom = {
      {"dup-of-builtin", "Again", (fx.dataDir(1) / "applications/../applications/org.gnome.Terminal.desktop").string(), true},
      {"mine", "My Editor", ownEntry.string(), false},
      {"mine-again", "My Editor 2", ownEntry.string(), false},
      {"gone", "Gone", (fx.root() / "missing.desktop").string(), false},
      {"term", "My Term", program.string(), true},
      {"loose", "Loose", loose.string(), false},
  };
  // Survivors follow the catalog tools in the order given. An entry below a data folder gets its
  // desktop ID, with the slash of tools/my-editor.desktop turned into a dash, while the plain
  // program falls back to its custom id "term".
  const std::vector<InstalledExternalTool> expected = {
      {"terminal", "Terminal", "org.gnome.Terminal.desktop", terminal, K::terminal, false},
      {"mine", "My Editor", "tools-my-editor.desktop", ownEntry, K::editor, true},
      {"term", "My Term", "term", program, K::terminal, true},
      {"loose", "Loose", "loose", loose, K::editor, true},
  };
  EXPECT_EQ(detectInstalledTools(custom), expected);
}

TEST(TerminalWindowClass, TheCatalogsTerminalsAndWhatXTerminalEmulatorMayBe) {
  struct Case {
    const char* instance;
    const char* className;
    bool terminal;
  };
  // Instance and class can differ in more than case, as the Console row shows, so both are passed.
  // Two empty strings must not count as a terminal.
  const Case cases[] = {
      {"gnome-terminal-server", "Gnome-terminal", true},
      {"org.gnome.Console", "Kgx", true},  // the desktop ID, as GTK 4 sets it
      {"xterm", "XTerm", true},
      {"Alacritty", "Alacritty", true},
      {"kitty", "kitty", true},
      {"konsole", "konsole", true},
      {"urxvt", "URxvt", true},
      {"gedit", "Gedit", false},  // an editor: Ctrl+C copies there
      {"code", "Code", false},
      {"firefox", "firefox", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTerminalWindowClass(c.instance, c.className), c.terminal) << c.instance;
  }
}

}  // namespace
}  // namespace quorvane
