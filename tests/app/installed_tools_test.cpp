/*
 * Checks how installed programs become a list with icons on disk. The fixture fills a private data
 * folder with an icon theme holding a half-transparent PNG, a wide PNG and an SVG. Tests then
 * render icons straight from desktop entries, or run the whole refresh on a worker thread and read
 * back the JSON list, the PNG files and the cache that watches them. Ids that would leave the icon
 * folder, and a list that cannot be written, are covered last.
 */
#include "Quorvane/app/installed_tools.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <atomic>
#include <filesystem>
#include <thread>

#include "shared/external_tool_cache.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::DesktopFixture;

// The blue fills the whole canvas, so a corner pixel shows whether the drawing reaches the edge.
constexpr std::string_view kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128">)"
    R"(<rect x="0" y="0" width="128" height="128" fill="#0000ff"/></svg>)";

// Counts Qt warnings, such as those about pixmaps outside the GUI thread.
std::atomic<int> qtWarnings{0};
// Runs on whichever thread emits the message, hence the atomic counter. Debug and info messages
// are dropped; warnings and worse are counted.
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtDebugMsg && type != QtInfoMsg) ++qtWarnings;
}

class InstalledToolsTest : public ::testing::Test {
 protected:
  InstalledToolsTest() {
    fx.writeHicolorIndex(fx.dataDir(1));
    const fs::path apps = fx.dataDir(1) / "icons/hicolor/48x48/apps";
    fs::create_directories(apps);
    // Red square with a transparent left half.
    QImage red(48, 48, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the half that is not painted must be cleared first.
    red.fill(Qt::transparent);
    // The temporary painter is destroyed at the end of the statement, so painting is finished
    // before the image is saved. Columns 24 to 47 turn red.
    QPainter(&red).fillRect(24, 0, 24, 48, QColor(255, 0, 0));
    red.save(QString::fromStdString((apps / "fixture-term.png").string()));
    // A wide banner: letterboxed into the square.
    QImage wide(48, 24, QImage::Format_ARGB32);
    wide.fill(QColor(0, 255, 0));
    wide.save(QString::fromStdString((apps / "fixture-wide.png").string()));
    // The leading ".." climbs out of the folder for desktop entries, so this helper can place the
    // SVG in the icon theme.
    fx.writeApp(fx.dataDir(1), "../icons/hicolor/scalable/apps/fixture-editor.svg", kSvg);
  }

  fs::path toolsFile() const { return fx.sharedFolder() / "external_tools.json"; }
  fs::path icons() const { return fx.sharedFolder() / "icons"; }

  DesktopFixture fx;
};

TEST_F(InstalledToolsTest, RendersThemeIconsIntoA36PixelTwoXImage) {
  const auto raster = fx.writeSimpleApp(fx.dataDir(1), "t.desktop", "T", "t", "fixture-term");
  QImage icon = renderToolIcon(raster);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(36, 36));
  EXPECT_EQ(icon.format(), QImage::Format_ARGB32);
  EXPECT_EQ(icon.devicePixelRatio(), 2.0);
  // Scaling 48 pixels to 36 maps column 30 to about 40, in the red half, and column 4 to about 5,
  // in the transparent half.
  EXPECT_EQ(icon.pixelColor(30, 18), QColor(255, 0, 0));
  EXPECT_EQ(icon.pixelColor(4, 18).alpha(), 0);

  const auto svg = fx.writeSimpleApp(fx.dataDir(1), "e.desktop", "E", "e", "fixture-editor");
  icon = renderToolIcon(svg);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixelColor(18, 18), QColor(0, 0, 255));
  EXPECT_EQ(icon.pixelColor(0, 0), QColor(0, 0, 255));

  const auto wide = fx.writeSimpleApp(fx.dataDir(1), "w.desktop", "W", "w", "fixture-wide");
  icon = renderToolIcon(wide);
  // The 48 by 24 banner shrinks to 36 by 18, leaving 9 clear rows above and below: row 18 is green
  // and row 2 is transparent.
  EXPECT_EQ(icon.pixelColor(18, 18), QColor(0, 255, 0));
  EXPECT_EQ(icon.pixelColor(18, 2).alpha(), 0);

  // No Icon key, an unknown icon, a missing file: nothing to draw.
  EXPECT_TRUE(renderToolIcon(fx.writeSimpleApp(fx.dataDir(1), "n.desktop", "N", "n")).isNull());
  EXPECT_TRUE(renderToolIcon(fx.writeSimpleApp(fx.dataDir(1), "u.desktop", "U", "u", "nope")).isNull());
  EXPECT_TRUE(renderToolIcon(fx.root() / "missing.desktop").isNull());
}

TEST_F(InstalledToolsTest, RefreshWritesTheListAndIconsOffTheGuiThread) {
  fx.writeSimpleApp(fx.dataDir(1), "org.gnome.Terminal.desktop", "Terminal", "gnome-terminal",
                    "fixture-term");
  fx.writeSimpleApp(fx.dataDir(0), "code.desktop", "Code", "code %F", "fixture-editor");
  // Found, but without an icon.
  fx.writeSimpleApp(fx.dataDir(0), "kitty.desktop", "kitty", "kitty");
  // The programs carry the names of fixture icons. No desktop entry here starts them, yet c-1.png
  // is expected below.
  const auto custom = fx.addProgram("fixture-term");
  const auto other = fx.addProgram("fixture-editor");
  const std::vector<CustomAppEntry> customApps = {
      {"c-1", "Mine", custom.string(), true},
      // Listed, but its id never becomes a file name.
      {"../evil", "Evil", other.string(), false},
  };

  // Made before the refresh and never told to reload, so the later comparison shows that it picks
  // up the new file by itself.
  ExternalToolCache cache([this] { return toolsFile(); }, [this] { return icons(); });
  EXPECT_TRUE(cache.tools().empty());

  std::vector<InstalledExternalTool> tools;
  qtWarnings = 0;
  const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
  std::thread worker([&] { tools = refreshInstalledTools(toolsFile(), icons(), customApps); });
  // Joining before the old handler returns keeps every warning of the worker in the count, and
  // makes the list written by the worker readable here.
  worker.join();
  qInstallMessageHandler(previous);
  EXPECT_EQ(qtWarnings.load(), 0);

  std::vector<std::string> ids;
  for (const auto& t : tools) ids.push_back(t.id);
  // The order is neither that of the writes above nor alphabetical; custom entries follow the
  // detected ones in the order given.
  EXPECT_EQ(ids, (std::vector<std::string>{"terminal", "kitty", "vscode", "c-1", "../evil"}));
  EXPECT_EQ(testing::readFile(toolsFile()), *encodeInstalledTools(tools));
  EXPECT_EQ(cache.tools(), tools);

  for (const char* name : {"terminal.png", "vscode.png", "c-1.png"}) {
    const std::string png = testing::readFile(icons() / name);
    // A PNG starts with 8 signature bytes, then 4 of chunk length, 4 of chunk type, and 4 each for
    // width and height, so depth is byte 24 and colour type byte 25. The size check guards both
    // reads.
    ASSERT_GT(png.size(), 26u) << name;
    EXPECT_EQ(png[24], 8) << name;  // bits per sample
    EXPECT_EQ(png[25], 6) << name;  // RGBA
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                     static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(decoded.size(), QSize(36, 36)) << name;
  }
  EXPECT_FALSE(fs::exists(icons() / "kitty.png"));
  // Joined to the icon folder unchecked, "../evil" would have landed here.
  EXPECT_FALSE(fs::exists(fx.sharedFolder() / "evil.png"));
  auto icon = cache.icon("terminal");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->pixelWidth, 36);
}

TEST_F(InstalledToolsTest, BadIdsWriteNoFileAndWriteFailuresStillReturnTheList) {
  const auto app = fx.writeSimpleApp(fx.dataDir(1), "t.desktop", "T", "t", "fixture-term");
  fs::create_directories(icons());
  for (const char* id : {"../escaped", "..", "a/b"}) writeToolIcon(app, id, icons());
  EXPECT_FALSE(fs::exists(fx.sharedFolder() / "escaped.png"));
  // The folder was created beforehand, so an empty count means the ids were refused, not that
  // there was nowhere to write. Iterating a missing folder would throw.
  EXPECT_EQ(std::distance(fs::directory_iterator(icons()), fs::directory_iterator()), 0);

  fx.writeSimpleApp(fx.dataDir(1), "debian-xterm.desktop", "XTerm", "xterm");
  // The parent folder does not exist, so writing the list fails, but the caller still receives it.
  const auto blocked = fx.root() / "no-folder" / "external_tools.json";
  const auto tools = refreshInstalledTools(blocked, icons(), {});
  // Two desktop entries are present, but t.desktop is no known tool and is left out; only the
  // XTerm entry is listed.
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].id, "xterm");
  EXPECT_FALSE(fs::exists(blocked));
}

}  // namespace
}  // namespace quorvane
