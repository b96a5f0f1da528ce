/*
 * Checks the text drawing of selected files and folders against real trees built in a temporary
 * folder. Each selected folder becomes a root line with its entries drawn below it, and roots are
 * parted by a blank line. The cases cover which names are left out, the sort order, links, the
 * depth limit and the limit of 600 entries, which is shared by the whole selection.
 */
#include "Quorvane/filetools/directory_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Blank lines inside the text come back as empty strings, but a final newline adds no extra line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void makeFiles(const fs::path& folder, int count) {
  fs::create_directories(folder);
  // Each temporary stream creates an empty file and closes it at once. The folder may already hold
  // other entries, which the nested case below relies on.
  for (int i = 0; i < count; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
}

TEST(DirectoryTree, DrawsFoldersFirstAndLeavesOutHiddenAndIgnoredNames) {
  TempDir dir;
  dir.write("app/src/main.c", "");
  dir.write("app/src/util.c", "");
  dir.write("app/README.md", "");
  dir.write("app/.hidden", "");
  dir.write("app/.DS_Store", "");
  dir.write("app/node_modules/x.js", "");
  dir.write("app/.git/HEAD", "");
  dir.write("app/build", "");  // ignored names count for files too
  // Only three entries and the root remain. README.md comes after src because folders go first,
  // and the last entry at each level gets the corner piece.
  EXPECT_EQ(directoryTreeText({dir / "app"}),
            "app/\n"
            "├── src/\n"
            "│   ├── main.c\n"
            "│   └── util.c\n"
            "└── README.md");
}

TEST(DirectoryTree, SelectionShapes) {
  TempDir dir;
  dir.write("one/a", "");
  dir.write("two/b", "");
  dir.write(".secretive", "");
  EXPECT_EQ(directoryTreeText({}), "");
  EXPECT_EQ(directoryTreeText({dir / "one/a"}), "a");
  EXPECT_EQ(directoryTreeText({dir / ".secretive"}), ".secretive");  // a selected hidden file
  // The missing middle item is skipped without a trace: no line for it and no second blank line
  // between its neighbours.
  EXPECT_EQ(directoryTreeText({dir / "one", dir / "gone", dir / "two"}),
            "one/\n└── a\n\ntwo/\n└── b");
}

TEST(DirectoryTree, FinderOrderWithFoldersFirst) {
  TempDir dir;
  for (const char* name : {"file10", "File2", "a", "b.txt"}) dir.write(std::string("f/") + name, "");
  fs::create_directories(dir / "f/z");
  // Case is ignored and digits compare as numbers, so File2 comes before file10. Plain byte order
  // would put File2 first and file10 after b.txt.
  EXPECT_EQ(linesOf(directoryTreeText({dir / "f"})),
            (std::vector<std::string>{"f/", "├── z/", "├── a", "├── b.txt", "├── File2",
                                      "└── file10"}));
}

TEST(DirectoryTree, LinksInsideAreListedNotEnteredButASelectedLinkIs) {
  TempDir dir;
  dir.write("target/inner.txt", "");
  dir.write("f/plain", "");
  fs::create_directory_symlink(dir / "target", dir / "f/link");
  fs::create_directory_symlink(dir / "target", dir / "selected");
  // The link has no slash and sorts among the files although it points to a folder. Not entering
  // links also keeps a link to a parent folder from looping.
  EXPECT_EQ(directoryTreeText({dir / "f"}), "f/\n├── link\n└── plain");
  EXPECT_EQ(directoryTreeText({dir / "selected"}), "selected/\n└── inner.txt");
}

TEST(DirectoryTree, StopsFiveLevelsDown) {
  TempDir dir;
  dir.write("top/d0/d1/d2/d3/d4/d5/leaf", "");
  // d4 is the fifth level below the root and is still drawn; d5 is not. The depth limit adds no
  // truncation line. Below a last entry the indent is spaces, not a bar.
  EXPECT_EQ(directoryTreeText({dir / "top"}),
            "top/\n"
            "└── d0/\n"
            "    └── d1/\n"
            "        └── d2/\n"
            "            └── d3/\n"
            "                └── d4/");
}

TEST(DirectoryTree, TruncationLineOnlyWhenSomethingWasCut) {
  const std::string marker = "... (truncated at 600 entries)";
  struct Case {
    const char* name;
    int files;
    bool nonEmptySecondFolder;
    bool withEmptySecondFolder;
    std::size_t entries;
    bool truncated;
  };
  // Root lines do not use up the budget. With 600 entries already drawn, an empty second folder
  // loses nothing and adds no marker, while one holding a single file does.
  for (const Case& c : {Case{"700 files", 700, false, false, 600, true},
                        Case{"exactly 600", 600, false, false, 600, false},
                        Case{"600 and an empty folder", 600, false, true, 600, false},
                        Case{"600 and a folder with content", 600, true, false, 600, true},
                        Case{"599", 599, false, false, 599, false}}) {
    TempDir dir;
    makeFiles(dir / "big", c.files);
    std::vector<fs::path> items{dir / "big"};
    // write() returns the file's path, so its parent is the folder to select.
    if (c.nonEmptySecondFolder) items.push_back(dir.write("more/x", "").parent_path());
    if (c.withEmptySecondFolder) {
      fs::create_directory(dir / "empty");
      items.push_back(dir / "empty");
    }
    const std::string text = directoryTreeText(items);
    std::size_t entries = 0;
    for (const auto& line : linesOf(text)) {
      // Entry lines are the ones with a branch piece, so roots, blank lines and the marker are not
      // counted.
      if (line.find("── ") != std::string::npos) ++entries;
    }
    EXPECT_EQ(entries, c.entries) << c.name;
    EXPECT_EQ(text.ends_with("\n\n" + marker), c.truncated) << c.name;
  }
}

TEST(DirectoryTree, BudgetRunningOutInsideANestedFolderCounts) {
  TempDir dir;
  makeFiles(dir / "big/a", 5);
  makeFiles(dir / "big", 595);  // 1 folder + 595 files + 5 inside = 601 entries
  // Neither folder passes the limit alone, with 596 entries outside and 5 inside. The marker
  // appears only if both levels draw on one budget.
  const std::string text = directoryTreeText({dir / "big"});
  EXPECT_TRUE(text.ends_with("\n\n... (truncated at 600 entries)"));
}

}  // namespace
}  // namespace quorvane
