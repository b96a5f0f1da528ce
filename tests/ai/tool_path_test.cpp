/*
 * Checks how the search path for command line tools is put together and searched. loginShellPATH
 * asks the user's shell for its PATH, extraToolDirectories adds usual install folders, and
 * dedupePathEntries merges the two into what resolvedToolPATH keeps for the process. Scripts play
 * the shell, including ones that greet, hang or leave children behind. Because of that cache, the
 * final test needs a process in which resolvedToolPATH has not yet run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Quorvane/ai/tool_path.h"
#include "tests/support/process_state.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.write(name, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The search passes the folder in a, the empty entry and the plain file in b, then takes c without
// looking on to d.
TEST(FindExecutable, FirstExecutableFileOnThePath) {
  testing::TempDir dir;
  fs::create_directories(dir / "a/tool");  // a folder of that name is no executable
  dir.write("b/tool", "not executable");
  script(dir, "c/tool", "exit 0");
  script(dir, "d/tool", "exit 0");
  const std::string path = (dir / "a").string() + "::" + (dir / "b").string() + ":" +
                           (dir / "c").string() + ":" + (dir / "d").string();
  EXPECT_EQ(findExecutable("tool", path), (dir / "c/tool").string());
  EXPECT_EQ(findExecutable("other", path), std::nullopt);
  EXPECT_EQ(findExecutable("tool", ""), std::nullopt);
}

TEST(ExtraToolDirectories, FixedFoldersThenNvmVersionsNewestFirst) {
  testing::TempDir home;
  // Versions compare as numbers: as text, v9.11.2 would come first and v18.2.0 before v18.10.0.
  // The name "system" is no version and is left out. No bin folder is created here, so entries are
  // listed without a check that they exist.
  for (const char* name : {"v9.11.2", "v20.1.0", "v18.10.0", "v18.2.0", "system"}) {
    fs::create_directories(home / (std::string(".nvm/versions/node/") + name));
  }
  const std::string h = home.path().string();
  const std::string nvm = h + "/.nvm/versions/node/";
  EXPECT_EQ(extraToolDirectories(home.path()),
            (std::vector<std::string>{
                "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", h + "/.local/bin",
                h + "/.npm-global/bin", h + "/.volta/bin", h + "/.bun/bin", h + "/.asdf/shims",
                h + "/.local/share/mise/shims", h + "/.cargo/bin", nvm + "v20.1.0/bin",
                nvm + "v18.10.0/bin", nvm + "v18.2.0/bin", nvm + "v9.11.2/bin", "/usr/bin", "/bin",
                "/usr/sbin", "/sbin"}));
}

TEST(DedupePathEntries, DropsEmptiesAndRepeatsKeepingFirstPlaces) {
  EXPECT_EQ(dedupePathEntries({"/a", "", "/b", "/a", "/c", "/b"}),
            (std::vector<std::string>{"/a", "/b", "/c"}));
}

// An absent path means that the probe must report nothing.
struct ProbeCase {
  const char* what;
  std::string shell;
  std::optional<std::string> path;
};

// The probe starts the shell with -l, -i, -c and a command, so the script finds that command in $4
// and runs it with eval after setting PATH.
TEST(LoginShellPATH, ReadsOnlyTheTextBetweenTheMarkers) {
  testing::TempDir dir;
  const std::string exportPath = "PATH=/probe/bin:/usr/bin; export PATH; ";
  // The greeting contains the beginning of a marker, which must not be taken for one. Reading a
  // line would hang if standard input stayed open. Field 6 of /proc/PID/stat is the session, equal
  // to the process's own pid only when it leads that session.
  const ProbeCase cases[] = {
      {"greeting first", "echo 'Welcome __QUORVANE_ back'; " + exportPath + "eval \"$4\"",
       "/probe/bin:/usr/bin"},
      {"arguments", "[ \"$1 $2 $3\" = '-l -i -c' ] && " + exportPath + "eval \"$4\"",
       "/probe/bin:/usr/bin"},
      {"stdin is empty", "read line; " + exportPath + "eval \"$4\"", "/probe/bin:/usr/bin"},
      {"own session", "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && " + exportPath +
                          "eval \"$4\"",
       "/probe/bin:/usr/bin"},
      {"no marker", "echo PATH=/usr/bin", std::nullopt},
      {"empty PATH", "PATH=; eval \"$4\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path shell = script(dir, "shell", c.shell);
    EXPECT_EQ(loginShellPATH({.shell = shell}), c.path) << c.what;
  }
  EXPECT_EQ(loginShellPATH({.shell = dir / "missing"}), std::nullopt);
}

TEST(LoginShellPATH, AHangingShellIsCutAtTheDeadline) {
  testing::TempDir dir;
  const std::string pidFile = (dir / "pid").string();
  // The script waits for its child, so without a deadline the probe would last 30 seconds.
  const fs::path shell = script(dir, "shell", "sleep 30 & echo $! > " + pidFile + "; wait");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loginShellPATH({.shell = shell, .deadline = 500ms}), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 2s);
  const pid_t child = std::stoi(testing::readFile(pidFile));
  EXPECT_TRUE(testing::endsSoon(child));  // the shell's group went with it
}

TEST(LoginShellPATH, ABackgroundChildKeepingOutputOpenDoesNotHoldTheProbe) {
  testing::TempDir dir;
  const fs::path shell =
      script(dir, "shell", "(sleep 3) & PATH=/bg/bin; export PATH; eval \"$4\"");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loginShellPATH({.shell = shell}), "/bg/bin");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(ResolvedToolPATH, ShellPathThenExtrasOnceAndCachedForTheProcess) {
  testing::TempDir dir;
  const fs::path shell =
      script(dir, "shell", "PATH=/probe/bin::/usr/bin; export PATH; eval \"$4\"");
  testing::ScopedEnv useShell("SHELL", shell.string());
  // The empty entry in the script's PATH is gone, and /usr/bin, also among the extra folders,
  // keeps its earlier place from the shell.
  std::vector<std::string> expected = {"/probe/bin", "/usr/bin"};
  for (auto& entry : extraToolDirectories()) expected.push_back(entry);
  std::string joined;
  for (const auto& entry : dedupePathEntries(expected)) {
    joined += (joined.empty() ? "" : ":") + entry;
  }
  EXPECT_EQ(resolvedToolPATH(), joined);
  // Once the full path has been worked out, lookup uses it too.
  EXPECT_EQ(toolPATHForLookup(), joined);
  // Never computed again: another shell changes nothing.
  const fs::path other = script(dir, "other", "PATH=/other; export PATH; eval \"$4\"");
  testing::ScopedEnv otherShell("SHELL", other.string());
  EXPECT_EQ(resolvedToolPATH(), joined);
}

// Lookup does not start a shell to fill the cache; until resolvedToolPATH has run, it makes do
// with the fixed and nvm folders.
TEST(ToolPATHForLookup, WithoutACacheTheExtraDirectoriesAlone) {
  std::string joined;
  for (const auto& entry : dedupePathEntries(extraToolDirectories())) {
    joined += (joined.empty() ? "" : ":") + entry;
  }
  EXPECT_EQ(toolPATHForLookup(), joined);
}

}  // namespace
}  // namespace quorvane
