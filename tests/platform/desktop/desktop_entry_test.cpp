/*
 * Checks how desktop entries are parsed, found by ID and tied to programs on PATH. The parser
 * tests pass text straight in and fix the locale variables, because a name is chosen by locale.
 * The lookup tests build a tree with DesktopFixture, where the user's data folder comes before
 * dataDir(0) and that before dataDir(1). Folders, locale and PATH are all taken from the
 * environment, so each override has to stand before the call it is meant to affect.
 */
#include "platform/desktop/desktop_entry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/desktop_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::DesktopFixture;
using testing::ScopedEnv;

// The raw string leaves `\s` for the parser to decode. The action group repeats Name and Exec, so
// a parser that let groups run together would return the values for the new tab.
constexpr std::string_view kTerminalEntry = R"(# a comment
[Desktop Entry]
Name=Terminal
Name[de]=Terminal DE
Name[de_CH]=Terminal CH
Comment = spaced out
Exec=term\s--window
Icon=utilities-terminal
NoDisplay=true
Terminal=false

[Desktop Action new-tab]
Name=New Tab
Exec=term --tab
)";

TEST(DesktopEntry, KeepsOnlyTheEntryGroupWithEscapesApplied) {
  // LC_ALL outranks LC_MESSAGES, which outranks LANG. All three are fixed so that the plain Name
  // is chosen whatever locale the tests run under.
  ScopedEnv lang("LANG", "C");
  ScopedEnv lcAll("LC_ALL", std::nullopt);
  ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
  auto entry = parseDesktopEntry(kTerminalEntry, "/x/term.desktop");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name(), "Terminal");
  EXPECT_EQ(entry->exec(), "term --window");
  EXPECT_EQ(entry->string("Comment"), "spaced out");
  EXPECT_EQ(entry->icon(), "utilities-terminal");
  EXPECT_TRUE(entry->noDisplay());
  EXPECT_FALSE(entry->terminal());
  EXPECT_FALSE(entry->hidden());
  EXPECT_EQ(entry->path, "/x/term.desktop");
}

TEST(DesktopEntry, ListValues) {
  // In the file the second value reads `a\;b;;c\sd`. The escaped semicolon belongs to its item,
  // the empty item is dropped and `\s` is a space, leaving "a;b" and "c d". A closing semicolon,
  // as in MimeType, adds no item.
  auto entry = parseDesktopEntry("[Desktop Entry]\nMimeType=text/plain;inode/directory;\n"
                                 "Keywords=a\\;b;;c\\sd\n");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->mimeTypes(), (std::vector<std::string>{"text/plain", "inode/directory"}));
  EXPECT_EQ(entry->list("Keywords"), (std::vector<std::string>{"a;b", "c d"}));
  EXPECT_TRUE(entry->list("Absent").empty());
}

TEST(DesktopEntry, NameFollowsTheMessageLocale) {
  // For de_AT.UTF-8@euro there is no Name[de_AT], so the language alone picks Name[de]. French
  // matches nothing and gets the plain Name.
  struct Case {
    const char* locale;
    const char* name;
  } cases[] = {
      {"de_CH.UTF-8", "Terminal CH"}, {"de_AT.UTF-8@euro", "Terminal DE"}, {"de", "Terminal DE"},
      {"fr_FR.UTF-8", "Terminal"},    {"C", "Terminal"},
  };
  auto entry = parseDesktopEntry(kTerminalEntry);
  ASSERT_TRUE(entry.has_value());
  ScopedEnv lcAll("LC_ALL", std::nullopt);
  ScopedEnv lang("LANG", "C");
  for (const auto& c : cases) {
    // The entry was parsed once before the loop, so name() has to consult the locale at each call
    // and not at parse time.
    ScopedEnv messages("LC_MESSAGES", c.locale);
    EXPECT_EQ(entry->name(), c.name) << c.locale;
  }
}

TEST(DesktopEntry, FileWithoutEntryGroupOrTooLargeIsRefused) {
  EXPECT_EQ(parseDesktopEntry("[Desktop Action x]\nExec=a\n").error(),
            DesktopEntryError::noDesktopEntryGroup);
  testing::TempDir dir;
  // 2 << 20 is 2097152, so the file is a little over 2 MiB. It is refused for its size, with an
  // error distinct from that of a missing file.
  const auto big = dir.write("big.desktop", "[Desktop Entry]\nName=" + std::string(2 << 20, 'a'));
  EXPECT_EQ(loadDesktopEntry(big).error(), DesktopEntryError::tooLarge);
  EXPECT_EQ(loadDesktopEntry(dir / "missing.desktop").error(), DesktopEntryError::unreadable);
}

TEST(DesktopEntryLookup, UserFolderWinsThenDataDirsInOrder) {
  DesktopFixture fx;
  // The entry that should lose is written first and the winner second, yet the order of the
  // folders decides, not that of the writes.
  fx.writeSimpleApp(fx.dataDir(1), "editor.desktop", "System", "editor");
  fx.writeSimpleApp(fx.dataDir(0), "editor.desktop", "Local", "editor");
  auto found = findApplication("editor.desktop");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name(), "Local");
  EXPECT_EQ(found->id, "editor.desktop");
  EXPECT_EQ(found->path, fx.dataDir(0) / "applications/editor.desktop");

  // Added after a successful lookup, so an earlier result must not be reused when a file appears
  // in a folder that ranks higher.
  fx.writeSimpleApp(fx.dataHome(), "editor.desktop", "Mine", "editor");
  EXPECT_EQ(findApplication("editor.desktop")->name(), "Mine");
}

TEST(DesktopEntryLookup, HiddenCopyRemovesTheSystemEntryButNoDisplayIsStillFound) {
  DesktopFixture fx;
  fx.writeSimpleApp(fx.dataDir(1), "gone.desktop", "Gone", "gone");
  // The user's copy has to end the search. Skipping it as unusable and going on to the next folder
  // would bring the system entry back.
  fx.writeApp(fx.dataHome(), "gone.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
  EXPECT_FALSE(findApplication("gone.desktop").has_value());

  // NoDisplay only keeps an application out of menus; it must remain reachable by its ID.
  fx.writeApp(fx.dataDir(1), "quiet.desktop",
              "[Desktop Entry]\nType=Application\nName=Quiet\nExec=quiet\nNoDisplay=true\n");
  EXPECT_TRUE(findApplication("quiet.desktop").has_value());
}

TEST(DesktopEntryLookup, SubfolderIDsUseDashes) {
  DesktopFixture fx;
  // The folder separator turns into a dash in the ID, so lookup has to map kde-konsole.desktop
  // back to kde/konsole.desktop. The bare file name is not an ID for it.
  const auto file = fx.writeSimpleApp(fx.dataDir(1), "kde/konsole.desktop", "Konsole", "konsole");
  auto found = findApplication("kde-konsole.desktop");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, file);
  EXPECT_EQ(desktopFileID(file), "kde-konsole.desktop");
  EXPECT_EQ(loadDesktopEntry(file)->id, "kde-konsole.desktop");
  EXPECT_FALSE(findApplication("konsole.desktop").has_value());
}

TEST(DesktopEntryLookup, UnusableEntriesAreAbsent) {
  DesktopFixture fx;
  fx.addProgram("present");
  // TryExec decides whether an entry counts as installed. The program named by Exec is not looked
  // for: "x" is not created here, yet the second case is found. An entry started over D-Bus may do
  // without Exec.
  struct Case {
    const char* id;
    const char* body;
    bool found;
  } cases[] = {
      {"tryexec-missing.desktop", "Type=Application\nExec=x\nTryExec=absent-program\n", false},
      {"tryexec-present.desktop", "Type=Application\nExec=x\nTryExec=present\n", true},
      {"link.desktop", "Type=Link\nURL=https://example.com\n", false},
      {"no-type.desktop", "Exec=x\n", false},
      {"no-exec.desktop", "Type=Application\n", false},
      {"dbus.desktop", "Type=Application\nDBusActivatable=true\n", true},
  };
  for (const auto& c : cases) {
    fx.writeApp(fx.dataDir(1), c.id, std::string("[Desktop Entry]\nName=N\n") + c.body);
    EXPECT_EQ(findApplication(c.id).has_value(), c.found) << c.id;
  }
}

TEST(DesktopEntryLookup, IDsCannotLeaveTheApplicationsFolders) {
  DesktopFixture fx;
  // A usable entry one level above an applications folder.
  fx.writeSimpleApp(fx.dataDir(1), "../escape.desktop", "Escape", "x");
  // The second ID contains no slash, but turning its dash into one would give ../escape.desktop,
  // which exists. The others lack the suffix, have nothing before it, or are empty.
  for (const char* id : {"../escape.desktop", "..-escape.desktop", "escape", ".desktop", ""}) {
    EXPECT_FALSE(findApplication(id).has_value()) << id;
  }
  EXPECT_FALSE(isValidDesktopFileID("a/b.desktop"));
  EXPECT_TRUE(isValidDesktopFileID("org.gnome.Terminal.desktop"));
  // A file outside the applications folders has no ID, even though its name would make a valid
  // one.
  EXPECT_FALSE(desktopFileID(fx.dataDir(1) / "escape.desktop").has_value());
}

TEST(DesktopEntryLookup, DefaultsAndRelativeDirsFollowTheBaseDirectoryRules) {
  testing::TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  // A relative XDG_DATA_HOME is ignored in favour of .local/share under HOME, and an unset
  // XDG_DATA_DIRS yields the two standard system folders.
  ScopedEnv dataHome("XDG_DATA_HOME", "relative/data");
  ScopedEnv dataDirs("XDG_DATA_DIRS", std::nullopt);
  const std::vector<fs::path> expected = {dir.path() / ".local/share/applications",
                                          "/usr/local/share/applications",
                                          "/usr/share/applications"};
  EXPECT_EQ(applicationDirs(), expected);

  // Of the four items the relative and the empty one are dropped, and the last equals the second
  // but for its closing slash, so a single /opt/share folder is left.
  ScopedEnv dirs("XDG_DATA_DIRS", "relative:/opt/share::/opt/share/");
  EXPECT_EQ(applicationDirs(),
            (std::vector<fs::path>{dir.path() / ".local/share/applications",
                                   "/opt/share/applications"}));
}

TEST(FindExecutable, SearchesAbsolutePathEntriesOnly) {
  DesktopFixture fx;
  const auto program = fx.addProgram("tool");
  testing::TempDir other;
  // Present but without execute permission: existing is not enough, even when the full path is
  // given.
  other.write("plain", "not executable");
  EXPECT_EQ(findExecutable("tool"), program);
  EXPECT_EQ(findExecutable(program.string()), program);
  EXPECT_FALSE(findExecutable((other / "plain").string()).has_value());
  // A name with a slash is not searched for on PATH, and a relative path is refused outright.
  EXPECT_FALSE(findExecutable("bin/tool").has_value());
  EXPECT_FALSE(findExecutable("").has_value());

  // Replaces the fixture's PATH. The relative "bin" is skipped and the other folder has no such
  // program, so the earlier find must not be repeated.
  ScopedEnv path("PATH", "bin:" + other.path().string());
  EXPECT_FALSE(findExecutable("tool").has_value());
}

}  // namespace
}  // namespace quorvane
