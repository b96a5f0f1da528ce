/*
 * Checks which folders are watched and whether a path lies inside them. Most cases use a fixed
 * mount table and user name, so they don't depend on the machine; the last test asks for the
 * folders of the running process.
 */
#include "extension/watched_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Only ann's two visible volumes should survive: the hidden one, bob's, /mnt/data and the
// malformed line drop out. \040 is an octal escape for a space.
constexpr std::string_view kMounts =
    "sysfs /sys sysfs rw 0 0\n"
    "/dev/sda1 / ext4 rw 0 0\n"
    "/dev/sdb1 /media/ann/USB\\040Stick vfat rw 0 0\n"
    "/dev/sdc1 /run/media/ann/Backup ext4 rw 0 0\n"
    "/dev/sdd1 /media/ann/.hidden ext4 rw 0 0\n"
    "/dev/sde1 /media/bob/Other ext4 rw 0 0\n"
    "/dev/sdf1 /mnt/data ext4 rw 0 0\n"
    "garbage\n";

TEST(WatchedFoldersTest, RootHomeAndTheUsersVisibleVolumes) {
  const auto folders = watchedFolders("/home/ann", "ann", kMounts);
  const std::vector<fs::path> expected{"/", "/home/ann", "/media/ann/USB Stick",
                                       "/run/media/ann/Backup"};
  EXPECT_EQ(folders, expected);
}

TEST(WatchedFoldersTest, MountTableEscapesAreUndone) {
  // \011 is a tab and \134 a backslash. The last line has no newline and must still be read.
  const auto points = mountPoints("a /x\\011y\\134z t o 0 0\nb /plain t o 0 0");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], "/x\ty\\z");
  EXPECT_EQ(points[1], "/plain");
}

TEST(WatchedFoldersTest, ContainmentGoesByPathComponents) {
  const std::vector<fs::path> folders{"/home/ann", "/media/ann/USB Stick"};
  // "/home/anna/x" begins with the characters of "/home/ann" but has another component, and
  // "/home/ann/../bob/x" resolves to "/home/bob/x".
  const std::pair<const char*, bool> cases[] = {
      {"/home/ann", true},           {"/home/ann/Documents/a.txt", true},
      {"/home/anna/x", false},       {"/media/ann/USB Stick/photo.png", true},
      {"/media/ann/USB", false},     {"/home/ann/../bob/x", false},
      {"relative/path", false},
  };
  for (const auto& [path, watched] : cases) EXPECT_EQ(isWatched(path, folders), watched) << path;
}

TEST(WatchedFoldersTest, ThisProcessWatchesRootAndHome) {
  const auto folders = currentWatchedFolders();
  EXPECT_EQ(folders.front(), fs::path("/"));
  EXPECT_TRUE(isWatched(std::getenv("HOME") ? std::getenv("HOME") : "/", folders));
  EXPECT_TRUE(isWatched("/tmp/anything", folders));
}

}  // namespace
}  // namespace quorvane
