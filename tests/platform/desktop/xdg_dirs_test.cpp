/*
 * Checks the order in which a user folder is looked up: the environment variable, then the
 * matching line of user-dirs.dirs in the config folder, then the home folder when neither names an
 * existing one. A single test goes through these steps in a temporary tree, with the environment
 * overridden by scoped objects that have to outlive the lookups.
 */
#include "platform/desktop/xdg_dirs.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(UserDirs, TheNamedFolderWhenItExistsElseHome) {
  testing::TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home / "Bilder");
  fs::create_directories(dir / "elsewhere/Docs");
  testing::ScopedEnv homeVariable("HOME", home.string());
  testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  // A value from the session running the tests would otherwise win over the file, since the
  // variable comes first.
  testing::ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
  testing::ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);
  EXPECT_EQ(userDirOrHome("XDG_PICTURES_DIR"), home) << "no user-dirs.dirs at all";

  struct Case {
    const char* line;
    fs::path expected;
  };
  // The second case needs the trailing slash dropped: as paths, "Bilder/" and "Bilder" compare
  // unequal.
  const Case cases[] = {
      {R"(XDG_PICTURES_DIR="$HOME/Bilder")", home / "Bilder"},
      {R"(XDG_PICTURES_DIR="$HOME/Bilder/")", home / "Bilder"},
      {R"(XDG_PICTURES_DIR="$HOME/")", home},            // the home folder means none
      {R"(XDG_PICTURES_DIR="$HOME/Missing")", home},     // not made yet
      {R"(XDG_PICTURES_DIR=$HOME/Bilder)", home},        // not quoted: not a valid line
      {R"(XDG_PICTURES_DIRX="$HOME/Bilder")", home},     // another key
  };
  for (const auto& c : cases) {
    dir.write("config/user-dirs.dirs", std::string("# written by xdg-user-dirs-update\n") + c.line + "\n");
    EXPECT_EQ(userDirOrHome("XDG_PICTURES_DIR"), c.expected) << c.line;
  }
  dir.write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (dir / "elsewhere/Docs").string() + "\"\n");
  EXPECT_EQ(userDirOrHome("XDG_DOCUMENTS_DIR"), dir / "elsewhere/Docs") << "an absolute folder";
  // The file still names elsewhere/Docs, so a result of Bilder can come only from the variable.
  testing::ScopedEnv overridden("XDG_DOCUMENTS_DIR", (home / "Bilder").string());
  EXPECT_EQ(userDirOrHome("XDG_DOCUMENTS_DIR"), home / "Bilder") << "the variable comes first";
}

}  // namespace
}  // namespace quorvane
