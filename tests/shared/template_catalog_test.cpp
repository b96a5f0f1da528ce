/*
 * Checks that CustomTemplateCatalog lists the entries of a folder by name: hidden ones dropped,
 * natural order, at most twenty. The folder comes from a callable, so the fixture points the
 * catalog at a temp folder, while the last test uses the shared catalog in an isolated support
 * folder.
 */
#include "shared/template_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared/support_folders.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class TemplateCatalogTest : public ::testing::Test {
 protected:
  // Only the path is set here; Templates itself does not exist until add() writes the first file.
  testing::TempDir dir;
  fs::path folder = dir / "Templates";
  CustomTemplateCatalog catalog{[this] { return folder; }};

  void add(const std::string& name) { dir.write("Templates/" + name, "x"); }
};

TEST_F(TemplateCatalogTest, HiddenNamesDroppedAndNaturalOrder) {
  for (const char* name : {"b.md", "a.md", ".DS_Store", "10.txt", "9.txt"}) add(name);
  // Digits compare as numbers, so 9 comes before 10, although plain text order would put "10.txt"
  // first.
  EXPECT_EQ(catalog.names(), (Names{"9.txt", "10.txt", "a.md", "b.md"}));
}

TEST_F(TemplateCatalogTest, KeepsTheFirstTwentyIncludingFolders) {
  // Creates t25 down to t2, which with the folder t1 makes 25 entries. Cutting to twenty before
  // sorting could keep the wrong ones.
  for (int i = 25; i >= 2; --i) add("t" + std::to_string(i));
  fs::create_directories(folder / "t1");
  Names expected;
  for (int i = 1; i <= 20; ++i) expected.push_back("t" + std::to_string(i));
  EXPECT_EQ(catalog.names(), expected);
}

TEST_F(TemplateCatalogTest, FollowsTheFolder) {
  EXPECT_EQ(catalog.names(), Names{});  // never existed
  add("one.txt");
  EXPECT_EQ(catalog.names(), Names{"one.txt"});
  add("two.txt");
  fs::rename(folder / "one.txt", folder / "zero.txt");
  EXPECT_EQ(catalog.names(), (Names{"two.txt", "zero.txt"}));
  fs::remove_all(folder);
  EXPECT_EQ(catalog.names(), Names{});
}

TEST_F(TemplateCatalogTest, NamesThatAreNotUTF8AreCarried) {
  // A lone 0xe9 followed by "." is not valid UTF-8, yet the name must come back byte for byte so
  // that it still matches the file.
  add("caf\xe9.txt");
  EXPECT_EQ(catalog.names(), Names{"caf\xe9.txt"});
}

TEST(TemplateCatalogShared, ListsTheSupportFolderTemplates) {
  testing::IsolatedEnvironment env;
  // Must come first, because fopen creates the file but not the Templates folder around it.
  ensureSupportFolders();
  std::FILE* f = std::fopen((env.sharedFolder() / "Templates" / "Report.docx").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(CustomTemplateCatalog::shared().names(), Names{"Report.docx"});
}

}  // namespace
}  // namespace quorvane
