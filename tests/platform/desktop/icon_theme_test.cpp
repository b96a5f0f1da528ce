/*
 * Checks which icon file is chosen for a name, size and theme, and which theme is used when
 * several are installed. Files are laid out under the fixture's data folders, and the lookups then
 * run against that tree. A lookup goes through the theme, its parents and hicolor before files
 * outside any theme. Several tests add files between lookups, so the order of writes and checks
 * matters.
 */
#include "platform/desktop/icon_theme.h"

#include <gtest/gtest.h>

#include "tests/support/desktop_fixture.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::DesktopFixture;

class IconThemeTest : public ::testing::Test {
 protected:
  fs::path icon(const fs::path& base, std::string_view relative) {
    // The content is no real image: an icon is found by its name and folder alone.
    return writeAt(base / "icons" / relative, "icon");
  }
  fs::path writeAt(const fs::path& target, std::string_view content) {
    // The fixture writes relative to its root, so the target is made relative first and must lie
    // below that root.
    return fx.write(target.lexically_relative(fx.root()).string(), content);
  }
  DesktopFixture fx;
};

TEST_F(IconThemeTest, ResolvedThemeIsTheDesktopsThenAdwaitaThenHicolor) {
  EXPECT_EQ(resolvedIconThemeName(), "hicolor");  // nothing installed
  fx.writeHicolorIndex(fx.dataDir(1));
  EXPECT_EQ(resolvedIconThemeName(), "hicolor");
  fx.write("data1/icons/Adwaita/index.theme", "[Icon Theme]\nDirectories=\n");
  EXPECT_TRUE(iconThemeInstalled("Adwaita"));
  EXPECT_FALSE(iconThemeInstalled("../data1/icons/Adwaita"));
  EXPECT_EQ(resolvedIconThemeName(), "Adwaita");
  // The desktop's own choice wins once it is installed (where GNOME's schema is present).
  const std::string desktop = currentIconThemeName();
  // If the desktop names neither fallback theme, installing its index must move the choice away
  // from Adwaita. Otherwise this step would show nothing new.
  if (desktop != "hicolor" && desktop != "Adwaita") {
    fx.write("data0/icons/" + desktop + "/index.theme", "[Icon Theme]\nDirectories=\n");
    EXPECT_EQ(resolvedIconThemeName(), desktop);
  }
}

TEST_F(IconThemeTest, PrefersAMatchingDirectoryThenTheClosestSize) {
  fx.writeHicolorIndex(fx.dataDir(1));
  icon(fx.dataDir(1), "hicolor/16x16/apps/raster.png");
  const auto big = icon(fx.dataDir(1), "hicolor/48x48/apps/raster.png");
  // Neither folder fits 36, so distance decides: 48 is 12 away and 16 is 20 away.
  EXPECT_EQ(findIconFile("raster", 36, 1, "hicolor"), big);
  // 24 and 48 are equally far from 36; the larger one scales down more cleanly.
  fx.write("data1/icons/Fixed/index.theme",
           "[Icon Theme]\nDirectories=24,48\n[24]\nSize=24\nType=Fixed\n[48]\nSize=48\nType=Fixed\n");
  icon(fx.dataDir(1), "Fixed/24/tie.png");
  const auto tieLarge = icon(fx.dataDir(1), "Fixed/48/tie.png");
  EXPECT_EQ(findIconFile("tie", 36, 1, "Fixed"), tieLarge);

  icon(fx.dataDir(1), "hicolor/48x48/apps/both.png");
  const auto svg = icon(fx.dataDir(1), "hicolor/scalable/apps/both.svg");
  // The scalable folder covers size 36 and the 48 pixel one does not, so the SVG wins although a
  // bitmap is there.
  EXPECT_EQ(findIconFile("both", 36, 1, "hicolor"), svg);
  // An exact threshold match beats the scalable one.
  EXPECT_EQ(findIconFile("both", 48, 1, "hicolor"), fx.dataDir(1) / "icons/hicolor/48x48/apps/both.png");
}

TEST_F(IconThemeTest, FollowsInheritanceAcrossBaseFoldersThenHicolorThenUnthemedFiles) {
  fx.writeHicolorIndex(fx.dataDir(1));
  writeAt(fx.dataHome() / "icons/Mine/index.theme",
          "[Icon Theme]\nInherits=Parent\nDirectories=apps\n[apps]\nSize=48\n");
  // Mine and Parent inherit from each other, so the walk has to remember the themes it has
  // visited. The name found nowhere would otherwise never come to an end.
  writeAt(fx.dataDir(0) / "icons/Parent/index.theme",
          "[Icon Theme]\nInherits=Mine\nDirectories=apps\n[apps]\nSize=48\n");
  const auto own = icon(fx.dataHome(), "Mine/apps/own.png");
  // The theme's folders are searched in every base folder, not only the index's.
  const auto parent = icon(fx.dataDir(1), "Parent/apps/parent.png");
  const auto fromHicolor = icon(fx.dataDir(1), "hicolor/48x48/apps/hi.png");
  // Lies directly in an icons folder, outside any theme, and so is the last resort. It is found
  // with or without its extension.
  const auto loose = icon(fx.dataDir(0), "loose.xpm");
  EXPECT_EQ(findIconFile("own", 36, 1, "Mine"), own);
  EXPECT_EQ(findIconFile("parent", 36, 1, "Mine"), parent);
  EXPECT_EQ(findIconFile("hi", 36, 1, "Mine"), fromHicolor);
  EXPECT_EQ(findIconFile("loose", 36, 1, "Mine"), loose);
  EXPECT_EQ(findIconFile("loose.xpm", 36, 1, "Mine"), loose);
  EXPECT_FALSE(findIconFile("nowhere", 36, 1, "Mine").has_value());
}

// Themes are read once and their icons listed once; what changes on disk is still seen.
TEST_F(IconThemeTest, LookupsFollowIconsAndIndexesThatChange) {
  fx.write("data1/icons/Mine/index.theme",
           "[Icon Theme]\nDirectories=24/apps\n[24/apps]\nSize=24\nType=Fixed\n");
  icon(fx.dataDir(1), "Mine/24/apps/first.png");
  EXPECT_TRUE(findIconFile("first", 24, 1, "Mine"));
  // This miss matters for the next step: it must not be remembered once the file appears.
  EXPECT_FALSE(findIconFile("later", 24, 1, "Mine"));

  const auto later = icon(fx.dataDir(1), "Mine/24/apps/later.svg");
  EXPECT_EQ(findIconFile("later", 24, 1, "Mine"), later) << "an icon added to a listed folder";
  // dataDir(0) had no folder for this theme during the earlier lookups, so its absence must not be
  // remembered either.
  const auto inNewFolder = icon(fx.dataDir(0), "Mine/24/apps/other.png");
  EXPECT_EQ(findIconFile("other", 24, 1, "Mine"), inNewFolder) << "a folder made in another base folder";

  // The icon in the 48 folder can only be found if the rewritten index is read again.
  fx.write("data1/icons/Mine/index.theme",
           "[Icon Theme]\nDirectories=24/apps,48/apps\n[24/apps]\nSize=24\nType=Fixed\n[48/apps]\nSize=48\nType=Fixed\n");
  const auto big = icon(fx.dataDir(1), "Mine/48/apps/big.png");
  EXPECT_EQ(findIconFile("big", 48, 1, "Mine"), big) << "a directory the index gained";

  // This path was returned a moment ago, so a remembered listing must not hand it out after the
  // file is gone.
  fs::remove(later);
  EXPECT_FALSE(findIconFile("later", 24, 1, "Mine")) << "a removed icon";
}

TEST_F(IconThemeTest, AbsolutePathsAndUnsafeNames) {
  const auto file = writeAt(fx.root() / "any/app.png", "icon");
  // An absolute path bypasses themes and sizes, but the file still has to exist.
  EXPECT_EQ(findIconFile(file.string(), 36), file);
  EXPECT_FALSE(findIconFile((fx.root() / "missing.png").string(), 36).has_value());
  icon(fx.dataDir(0), "secret.png");
  // Joined to the icons folder this name would reach the file just written, so the refusal comes
  // from the name itself and not from a missing file.
  EXPECT_FALSE(findIconFile("../icons/secret", 36, 1, "hicolor").has_value());
  EXPECT_FALSE(findIconFile("", 36).has_value());
}

}  // namespace
}  // namespace quorvane
