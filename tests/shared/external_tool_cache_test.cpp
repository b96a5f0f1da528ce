/*
 * Tests the cache that reads the list of installed tools and their icons from disk, along with the
 * JSON encoding and the ID check it relies on. The fixture points a fresh cache at a temporary
 * folder; tests then write, replace or delete files and ask the same cache again, with no reload
 * call in between. A list that was never there reads as empty, while one that is unusable or has
 * been deleted gives the fallback. The last test does the same through the shared instance.
 */
#include "shared/external_tool_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "shared/atomic_write.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using K = ExternalToolKind;

const std::vector<InstalledExternalTool> kTwoTools = {
    {"terminal", "Terminal", "org.gnome.Terminal.desktop",
     "/usr/share/applications/org.gnome.Terminal.desktop", K::terminal, false},
    {"c1", "My Editor", "c1", "/opt/editor/bin/editor", K::editor, true},
};

// A 1x1 PNG header is all the cache looks at.
std::string pngBytes(std::uint32_t width, std::uint32_t height) {
  // The explicit length is needed because the literal contains zero bytes, where a plain C string
  // would stop. It covers 8 signature bytes, a 4-byte chunk length and the 4 letters IHDR.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {width, height}) {
    // PNG stores numbers with the highest byte first: 36 becomes 00 00 00 24 in hex.
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
  }
  // Bit depth 8, colour type 6 (RGBA), then three zero fields. With the 8 bytes of width and
  // height this makes the 13 announced in the chunk length.
  png += std::string("\x08\x06\0\0\0", 5);
  png += std::string(4, '\0');  // CRC, not checked
  return png;
}

class ToolCacheTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir / "external_tools.json"; }
  fs::path icons() const { return dir / "icons"; }
  void writeTools(std::string_view text) { ASSERT_TRUE(atomicWriteFile(file(), text)); }
  ExternalToolCache makeCache() {
    // The paths are passed as functions that capture the fixture, so a cache must not be used
    // after the fixture is gone.
    return ExternalToolCache([this] { return file(); }, [this] { return icons(); });
  }
  TempDir dir;
};

TEST_F(ToolCacheTest, EncodesPrettyWithSortedKeysAndDecodesBack) {
  const auto json = encodeInstalledTools({kTwoTools[0]});
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json, R"([
  {
    "appPath": "/usr/share/applications/org.gnome.Terminal.desktop",
    "bundleID": "org.gnome.Terminal.desktop",
    "displayName": "Terminal",
    "id": "terminal",
    "isCustom": false,
    "kind": "terminal"
  }
]
)");
  EXPECT_EQ(decodeInstalledTools(*encodeInstalledTools(kTwoTools)), kTwoTools);
  // The byte 0xff never occurs in valid UTF-8, so encoding has to report an error.
  EXPECT_FALSE(encodeInstalledTools({{"x", "bad \xff", "x", "/x", K::editor, true}}).has_value());
}

TEST_F(ToolCacheTest, EmptyBeforeAnyRefreshThenTheFileThenARewrite) {
  auto cache = makeCache();
  // With no file yet the answer is an empty list, not the fallback.
  EXPECT_TRUE(cache.tools().empty());

  writeTools(*encodeInstalledTools(kTwoTools));
  EXPECT_EQ(cache.tools(), kTwoTools);

  writeTools(*encodeInstalledTools({kTwoTools[1]}));
  EXPECT_EQ(cache.tools(), std::vector<InstalledExternalTool>{kTwoTools[1]});
}

TEST_F(ToolCacheTest, BadFilesGiveTheFallbackList) {
  // In order: a syntax error, an object instead of an array, a missing isCustom, an unknown kind,
  // a numeric id, a text isCustom, and a good entry followed by a stray number. The last shows
  // that one bad element rejects the whole list.
  const char* bad[] = {
      "not json",
      R"({"id": "terminal"})",
      R"([{"id": "a", "displayName": "A", "bundleID": "a", "appPath": "/a", "kind": "terminal"}])",
      R"([{"id": "a", "displayName": "A", "bundleID": "a", "appPath": "/a", "kind": "shell", "isCustom": false}])",
      R"([{"id": 1, "displayName": "A", "bundleID": "a", "appPath": "/a", "kind": "editor", "isCustom": false}])",
      R"([{"id": "a", "displayName": "A", "bundleID": "a", "appPath": "/a", "kind": "editor", "isCustom": "no"}])",
      R"([{"id": "a", "displayName": "A", "bundleID": "a", "appPath": "/a", "kind": "editor", "isCustom": false}, 3])",
  };
  for (const char* text : bad) {
    // A new cache for each text, so no result can come from an earlier one.
    auto cache = makeCache();
    writeTools(text);
    EXPECT_EQ(cache.tools(), fallbackExternalTools()) << text;
  }
  // Unknown keys are ignored.
  auto cache = makeCache();
  writeTools(R"([{"id": "a", "displayName": "A", "bundleID": "a", "appPath": "/a",
                  "kind": "editor", "isCustom": false, "extra": [1]}])");
  EXPECT_EQ(cache.tools().at(0).id, "a");
}

TEST_F(ToolCacheTest, DeletedFileGivesTheFallbackUntilItReturns) {
  auto cache = makeCache();
  writeTools(*encodeInstalledTools(kTwoTools));
  ASSERT_EQ(cache.tools(), kTwoTools);
  fs::remove(file());
  EXPECT_EQ(cache.tools(), fallbackExternalTools());
  // Asked again on purpose: the fallback must hold on later calls and not turn into the empty list
  // of a cache that never saw a file.
  EXPECT_EQ(cache.tools(), fallbackExternalTools());
  writeTools(*encodeInstalledTools(kTwoTools));
  EXPECT_EQ(cache.tools(), kTwoTools);
}

TEST_F(ToolCacheTest, SomethingOtherThanAFileGivesTheFallbackWithoutBlocking) {
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a cache
  // that did so would hang the test.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  fs::create_directories(icons());
  ASSERT_EQ(::mkfifo((icons() / "terminal.png").c_str(), 0600), 0);
  auto cache = makeCache();
  EXPECT_EQ(cache.tools(), fallbackExternalTools());
  EXPECT_EQ(cache.icon("terminal"), nullptr);
}

TEST_F(ToolCacheTest, FallbackNamesTheDefaultTerminal) {
  const auto fallback = fallbackExternalTools();
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].id, "terminal");
  EXPECT_EQ(fallback[0].kind, K::terminal);
  EXPECT_EQ(fallback[0].appPath, "/usr/bin/x-terminal-emulator");
}

TEST_F(ToolCacheTest, IconsLoadOnceAndAMissingOneIsTriedAgain) {
  auto cache = makeCache();
  // This miss must not be remembered, or the icon written next would never be found.
  EXPECT_EQ(cache.icon("terminal"), nullptr);
  fs::create_directories(icons());
  ASSERT_TRUE(atomicWriteFile(icons() / "terminal.png", pngBytes(36, 36)));
  auto icon = cache.icon("terminal");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->pixelWidth, 36);
  EXPECT_EQ(icon->pixelHeight, 36);
  EXPECT_EQ(ToolIcon::pointSize, 18);

  ASSERT_TRUE(atomicWriteFile(icons() / "terminal.png", pngBytes(72, 72)));
  // A loaded icon is kept: the file is now 72 pixels wide, but the cache still answers 36.
  EXPECT_EQ(cache.icon("terminal")->pixelWidth, 36);

  ASSERT_TRUE(atomicWriteFile(icons() / "broken.png", "GIF89a"));
  EXPECT_EQ(cache.icon("broken"), nullptr);
}

TEST_F(ToolCacheTest, IDsThatCannotBeFileNamesNeverReachTheDisk) {
  fs::create_directories(icons());
  // Both files are valid icons placed where a careless path would land: "../outside" leads out of
  // the icons folder, and "." plus ".png" spells "..png". A null result therefore comes from
  // refusing the ID, not from a missing file.
  ASSERT_TRUE(atomicWriteFile(dir / "outside.png", pngBytes(36, 36)));
  ASSERT_TRUE(atomicWriteFile(icons() / "..png", pngBytes(36, 36)));
  auto cache = makeCache();
  EXPECT_EQ(cache.icon("../outside"), nullptr);
  EXPECT_EQ(cache.icon("."), nullptr);

  // Three dots are an ordinary file name, while one or two name a folder. Separators, spaces,
  // non-ASCII bytes and the empty ID are refused, and toolIconPath must agree with isValidToolID
  // on each case.
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {
      {"terminal", true}, {"vscode-insiders", true}, {"my_app.2", true}, {"...", true},
      {"", false},        {".", false},              {"..", false},      {"a/b", false},
      {"a b", false},     {"caf\xc3\xa9", false},    {"a\\b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidToolID(c.id), c.valid) << c.id;
    EXPECT_EQ(toolIconPath(icons(), c.id).has_value(), c.valid) << c.id;
  }
  EXPECT_EQ(toolIconPath(icons(), "kitty"), icons() / "kitty.png");
}

TEST(SharedToolCache, ReadsTheSharedSupportFolder) {
  // Set up before the shared cache is asked for anything, so its lookups go to the isolated
  // folder.
  testing::IsolatedEnvironment env;
  auto& cache = ExternalToolCache::shared();
  EXPECT_TRUE(cache.tools().empty());
  fs::create_directories(env.sharedFolder() / "icons");
  ASSERT_TRUE(atomicWriteFile(env.sharedFolder() / "external_tools.json",
                              *encodeInstalledTools(kTwoTools)));
  ASSERT_TRUE(atomicWriteFile(env.sharedFolder() / "icons/c1.png", pngBytes(36, 36)));
  EXPECT_EQ(cache.tools(), kTwoTools);
  EXPECT_NE(cache.icon("c1"), nullptr);
}

}  // namespace
}  // namespace quorvane
