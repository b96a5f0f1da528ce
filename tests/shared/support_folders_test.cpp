/*
 * Checks where the shared and private support folders lie and how ensureSupportFolders creates
 * them. Locations come from XDG_DATA_HOME when it is absolute and otherwise from the home in the
 * password database, read anew at each call. The creation tests run in an isolated environment and
 * look at modes on disk, because the private folder must end up as 0700 unless it is a link or
 * belongs to someone else. Environment variables and the umask are process-wide, so scoped objects
 * put them back.
 */
#include "shared/support_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/isolated_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a link is reported itself and not its target. The mask 07777 drops the file
// type and keeps the permission, set-id and sticky bits. If lstat fails, the expectation is
// recorded and the zeroed struct yields 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Folders made under a permissive umask show the modes are set, not inherited.
class ScopedUmask {
 public:
  // umask returns the old mask while setting the new one, which is the only way it reports it, so
  // saving and setting happen in one call.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(SupportFolders, FollowAbsoluteXDGDataHome) {
  testing::IsolatedEnvironment env;
  EXPECT_EQ(sharedSupportFolder(), env.dataHome() / "Quorvane");
  EXPECT_EQ(privateSupportFolder(), env.dataHome() / "QuorvanePrivate");
  EXPECT_EQ(supportFileURL("preferences.json"), env.dataHome() / "Quorvane" / "preferences.json");
}

TEST(SupportFolders, OtherwiseUseThePasswordDatabaseHome) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const fs::path expected = fs::path(entry->pw_dir) / ".local" / "share" / "Quorvane";
  // Points HOME elsewhere to show that it is not consulted; only the password entry decides.
  testing::ScopedEnv home("HOME", "/somewhere/else");
  // A relative or empty XDG_DATA_HOME counts as not set.
  for (const char* value : {"relative/data", ""}) {
    testing::ScopedEnv dataHome("XDG_DATA_HOME", value);
    EXPECT_EQ(sharedSupportFolder(), expected) << value;
  }
  testing::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(sharedSupportFolder(), expected);
}

TEST(SupportFolders, XDGDataHomeIsReadAtEveryCall) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const fs::path fromHome = fs::path(entry->pw_dir) / ".local/share/Quorvane/preferences.json";
  struct Case {
    std::optional<std::string> dataHome;
    std::string file;
  };
  // "/first" returns at the end, after other values, so a result kept from an earlier call would
  // show up in at least one row.
  const Case cases[] = {
      {"/first", "/first/Quorvane/preferences.json"},
      {std::nullopt, fromHome.string()},
      {"/second/", "/second/Quorvane/preferences.json"},
      {"relative", fromHome.string()},
      {"/first", "/first/Quorvane/preferences.json"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    // Compares the stored text, because path equality treats repeated slashes as one and would
    // accept "/second//Quorvane".
    EXPECT_EQ(supportFileURL("preferences.json").native(), c.file) << c.dataHome.value_or("-");
    EXPECT_EQ(supportFileURL("preferences.json"), sharedSupportFolder() / "preferences.json");
  }
}

TEST(SupportFolders, EnsureCreatesEverythingWithAPrivateFolder) {
  testing::IsolatedEnvironment env;
  // With a umask of 0 nothing is masked out, so a folder made with default permissions would come
  // out as 0777 and fail the check for 0700.
  ScopedUmask umask(0);
  ensureSupportFolders();
  EXPECT_TRUE(fs::is_directory(env.sharedFolder() / "icons"));
  EXPECT_TRUE(fs::is_directory(env.sharedFolder() / "Templates"));
  EXPECT_EQ(modeOf(privateSupportFolder()), 0700u);
  ensureSupportFolders();  // a second start changes nothing
  EXPECT_EQ(modeOf(privateSupportFolder()), 0700u);
}

TEST(SupportFolders, ExistingPrivateFolderIsRestricted) {
  testing::IsolatedEnvironment env;
  fs::create_directories(privateSupportFolder());
  ::chmod(privateSupportFolder().c_str(), 0755);
  // An entry inside the folder shows that tightening the mode does not replace the folder or its
  // content.
  fs::create_directories(privateSupportFolder() / "kept");
  ensureSupportFolders();
  EXPECT_EQ(modeOf(privateSupportFolder()), 0700u);
  EXPECT_TRUE(fs::is_directory(privateSupportFolder() / "kept"));
}

TEST(SupportFolders, PrivatePathThatIsNoRealFolderIsLeftAlone) {
  testing::IsolatedEnvironment env;
  const fs::path elsewhere = env.root() / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  fs::create_symlink(elsewhere, privateSupportFolder());
  // Has to exist before ensureSupportFolders runs, or the message it logs would be missed.
  testing::LogCapture log;
  ensureSupportFolders();
  EXPECT_TRUE(fs::is_symlink(privateSupportFolder()));
  // chmod follows links, so restricting the private path without checking for one would have
  // changed this folder to 0700.
  EXPECT_EQ(modeOf(elsewhere), 0755u);
  EXPECT_TRUE(log.contains("private support folder"));
  // The shared folders do not depend on it.
  EXPECT_TRUE(fs::is_directory(env.sharedFolder() / "Templates"));
}

TEST(SupportFolders, PrivateFolderOfAnotherUserIsLeftAlone) {
  // Only root may give a folder away. Root could also change its mode afterwards, so the unchanged
  // 0755 below must come from an ownership check and not from a refused chmod.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  testing::IsolatedEnvironment env;
  fs::create_directories(privateSupportFolder());
  ::chmod(privateSupportFolder().c_str(), 0755);
  ASSERT_EQ(::chown(privateSupportFolder().c_str(), 65534, 65534), 0);
  testing::LogCapture log;
  ensureSupportFolders();
  EXPECT_EQ(modeOf(privateSupportFolder()), 0755u);
  EXPECT_TRUE(log.contains("belongs to another user"));
}

}  // namespace
}  // namespace quorvane
