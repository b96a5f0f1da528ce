/*
 * Checks how selected files, captures and text readings become a link that opens a Codex draft.
 * The project root is found first and makes the listed paths relative. A short selection then
 * travels inside the link, while a long one, a capture or a reading is written to a private folder
 * that the prompt points to. Old folders of that kind are swept by name and age. The tests use
 * real files in a temporary folder, and some names are not valid UTF-8.
 */
#include "Quorvane/ai/codex_draft.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include <QUrl>
#include <QUrlQuery>

#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Goes through QString, so it suits only values that are valid UTF-8; queryBytes below serves the
// others.
std::string query(const std::string& url, const char* item) {
  return QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue(item, QUrl::FullyDecoded).toStdString();
}

class CodexDraftTest : public ::testing::Test {
 protected:
  // An empty .git folder is enough to mark a project root. base_ lies outside the repository and
  // must exist beforehand, since drafts create their own folder inside it.
  void SetUp() override {
    repo_ = dir_.path() / "repo";
    fs::create_directories(repo_ / ".git");
    fs::create_directories(repo_ / "src/deep");
    a_ = dir_.write("repo/src/deep/a.cpp", "a");
    b_ = dir_.write("repo/README.md", "b");
    base_ = dir_.path() / "tmp";
    fs::create_directories(base_);
  }

  testing::IsolatedEnvironment home_;
  testing::ScopedEnv language_{"LANGUAGE", "en_US"};
  testing::TempDir dir_;
  fs::path repo_, a_, b_, base_;
};

TEST_F(CodexDraftTest, ProjectRoots) {
  EXPECT_EQ(projectRoot(a_), repo_);
  // A folder that holds .git is its own root.
  EXPECT_EQ(projectRoot(repo_), repo_);
  EXPECT_EQ(commonProjectRoot({a_, b_}), repo_);
  // A linked work tree has a .git file.
  auto other = dir_.path() / "other";
  fs::create_directories(other / "x");
  dir_.write("other/.git", "gitdir: elsewhere");
  auto c = dir_.write("other/x/c.txt", "c");
  EXPECT_EQ(projectRoot(c), other);
  // Files with different roots have no common one, and neither does an empty selection.
  EXPECT_EQ(commonProjectRoot({a_, c}), std::nullopt);
  EXPECT_EQ(commonProjectRoot({}), std::nullopt);
  // No repository anywhere above: the folder itself.
  auto loose = dir_.path() / "loose";
  fs::create_directories(loose);
  EXPECT_EQ(projectRoot(dir_.write("loose/n.txt", "n")), loose);
  EXPECT_EQ(projectRoot(loose), loose);
}

TEST_F(CodexDraftTest, ShortSelectionsGoInsideTheURL) {
  // Lies outside the project and has both kinds of quote in its name, to test absolute paths and
  // escaping together.
  auto outside = dir_.write("elsewhere/it's \"q\".txt", "x");
  auto draft = makeCodexDraft({.files = {a_, repo_, outside}}, repo_, base_);
  ASSERT_TRUE(draft.has_value());
  EXPECT_FALSE(draft->contextDirectory);
  EXPECT_TRUE(draft->url.starts_with("codex://new?prompt="));
  EXPECT_EQ(query(draft->url, "path"), repo_.string());
  // Paths in the project are relative to it and the project itself is ".", while the outside file
  // keeps its full path. Both quote characters get a backslash.
  EXPECT_EQ(query(draft->url, "prompt"), "Selected paths from Files\n\"src/deep/a.cpp\"\n\".\"\n\"" +
                                             (dir_.path() / "elsewhere/it\\'s \\\"q\\\".txt").string() +
                                             "\"\n\nI\u2019d like to ask about\u2026");
  // The short form must leave nothing on disk.
  EXPECT_TRUE(fs::is_empty(base_));
}

TEST_F(CodexDraftTest, PlusSignsAreEncoded) {
  auto plus = dir_.write("repo/c++ notes.txt", "x");
  auto draft = makeCodexDraft({.files = {plus}}, repo_, base_);
  ASSERT_TRUE(draft.has_value());
  // Many query parsers read "+" as a space, so a real plus has to be sent as %2B, and a space must
  // not be written as "+".
  EXPECT_EQ(draft->url.find('+'), std::string::npos);
  EXPECT_NE(draft->url.find("%2B%2B"), std::string::npos);
  EXPECT_NE(query(draft->url, "prompt").find("\"c++ notes.txt\""), std::string::npos);
}

// The bytes of one query item, decoded without assuming any text encoding.
std::string queryBytes(const std::string& url, const std::string& item) {
  // Inside the values "=" and "&" are escaped, so the item's own separators are the first.
  auto start = url.find("?" + item + "=");
  if (start == std::string::npos) start = url.find("&" + item + "=");
  if (start == std::string::npos) return {};
  // Skips the name, the separator before it and the "=" after it: for "path" that is 4 + 2 = 6
  // characters.
  const auto from = start + item.size() + 2;
  // For the last item this is npos. The length passed to substr is then larger than what remains,
  // so the rest of the string is taken.
  const auto end = url.find('&', from);
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(url.substr(from, end - from))).toStdString();
}

TEST_F(CodexDraftTest, PathsThatAreNotUTF8ArriveAsTheirBytes) {
  // A Latin-1 name inside a Latin-1 project folder.
  const fs::path project = dir_.path() / "proj\xe9t";
  fs::create_directories(project / ".git");
  const fs::path file = project / "caf\xe9 \xff.txt";
  { std::ofstream(file) << "x"; }
  auto draft = makeCodexDraft({.files = {file}}, projectRoot(file), base_);
  ASSERT_TRUE(draft.has_value());
  ASSERT_FALSE(draft->contextDirectory);
  EXPECT_EQ(draft->url.find_first_of("+ "), std::string::npos);
  EXPECT_EQ(queryBytes(draft->url, "path"), project.string());
  // The newlines on both sides show that the path stands alone on its line, relative to the
  // project.
  EXPECT_NE(queryBytes(draft->url, "prompt").find("\n\"caf\xe9 \xff.txt\"\n"), std::string::npos);
  EXPECT_NE(draft->url.find("caf%E9%20%FF.txt"), std::string::npos);

  // In the folder form the list and the prompt keep them too.
  std::vector<fs::path> many(400, file);
  // The same file 400 times is too long for the link, so the list goes into a file. Duplicates are
  // not merged before that choice.
  auto folder = makeCodexDraft({.files = many}, project, base_);
  ASSERT_TRUE(folder.has_value());
  ASSERT_TRUE(folder->contextDirectory);
  EXPECT_TRUE(testing::readFile(*folder->contextDirectory / "file-list.txt").starts_with("\"caf\xe9 \xff.txt\"\n"));
  EXPECT_EQ(queryBytes(folder->url, "path"), project.string());
}

TEST_F(CodexDraftTest, LongSelectionsAndReadingsUseAPrivateFolder) {
  std::vector<fs::path> many;
  // These files are never created: the list is made from the paths alone.
  for (int i = 0; i < 400; ++i) many.push_back(repo_ / ("file-number-" + std::to_string(i) + ".txt"));
  auto draft = makeCodexDraft({.files = many}, repo_, base_);
  ASSERT_TRUE(draft.has_value());
  ASSERT_TRUE(draft->contextDirectory);
  // The link must stay within 8192 bytes whatever the size of the selection.
  EXPECT_LE(draft->url.size(), 8192u);
  auto folder = *draft->contextDirectory;
  EXPECT_EQ(folder.parent_path(), base_);
  // The sweep recognises its folders by this prefix, so the two must change together.
  EXPECT_TRUE(folder.filename().string().starts_with("quorvane-codex-"));
  EXPECT_EQ(folder.filename().string().size(), std::string("quorvane-codex-").size() + 36);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // Only the owner may enter, as the folder can hold captures and text read from them.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The prompt names just the list file, which is why the link no longer grows with the selection.
  EXPECT_EQ(query(draft->url, "prompt"), "Local reference files from Quorvane\n\"" +
                                             (folder / "file-list.txt").string() +
                                             "\"\n\nI\u2019d like to ask about\u2026");
  auto list = testing::readFile(folder / "file-list.txt");
  EXPECT_TRUE(list.starts_with("\"file-number-0.txt\"\n\"file-number-1.txt\"\n"));
  EXPECT_TRUE(list.ends_with("\"file-number-399.txt\"\n"));

  QImage capture(8, 8, QImage::Format_ARGB32);
  capture.fill(Qt::red);
  // Even a five-letter reading goes into a folder; captures and readings do not use the short
  // form.
  auto second = makeCodexDraft({.capture = capture, .reading = CodexDraftMaterial::Ocr{"hello"}}, repo_, base_);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(second->contextDirectory);
  // Each draft gets a folder of its own, so a later one cannot overwrite files that an earlier one
  // refers to.
  EXPECT_NE(*second->contextDirectory, folder);
  EXPECT_EQ(testing::readFile(*second->contextDirectory / "ocr.txt"), "hello");
  EXPECT_TRUE(fs::exists(*second->contextDirectory / "capture.png"));
  // Without selected files no list is written.
  EXPECT_FALSE(fs::exists(*second->contextDirectory / "file-list.txt"));
  auto prompt = query(second->url, "prompt");
  // The reading is named ahead of the picture it goes with.
  EXPECT_LT(prompt.find("ocr.txt"), prompt.find("capture.png"));

  auto table = makeCodexDraft({.reading = CodexDraftMaterial::Table{"a\tb"}}, repo_, base_);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(testing::readFile(*table->contextDirectory / "table.tsv"), "a\tb");
}

TEST_F(CodexDraftTest, AFolderThatCannotBeMadeIsAnError) {
  // The base folder does not exist and is not created on the way, so the failure comes back as a
  // system error code.
  auto draft = makeCodexDraft({.reading = CodexDraftMaterial::Ocr{"x"}}, repo_, dir_.path() / "missing");
  ASSERT_FALSE(draft.has_value());
  EXPECT_TRUE(std::holds_alternative<std::error_code>(draft.error().error));
}

TEST_F(CodexDraftTest, OldReferenceFoldersAreSwept) {
  auto old = base_ / "quorvane-codex-OLD";
  auto fresh = base_ / "quorvane-codex-NEW";
  auto unrelated = base_ / "other-OLD";
  for (const auto& p : {old, fresh, unrelated}) fs::create_directories(p / "inner");
  // A link named like ours is never followed.
  auto target = dir_.path() / "precious";
  fs::create_directories(target);
  dir_.write("precious/keep.txt", "keep");
  fs::create_directory_symlink(target, base_ / "quorvane-codex-LINK");
  // One million seconds after the epoch is January 1970, far beyond the 24 hours used below.
  struct utimbuf past {1000000, 1000000};
  // Set only after the contents exist, because adding an entry renews a folder's time. utime
  // follows links, so for the last path it is the target that gets the old time.
  for (const auto& p : {old, unrelated, fs::path(base_ / "quorvane-codex-LINK")}) ::utime(p.c_str(), &past);
  // Only the old folder counts: the second is too recent, the third lacks the prefix and the
  // fourth is a link.
  EXPECT_EQ(sweepCodexFolders(base_, std::chrono::hours(24)), 1);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
}

TEST(CodexDraftErrorTest, Texts) {
  testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
  EXPECT_EQ(CodexDraftError::desktopUnavailable().localizedDescription(),
            "请先安装并打开支持 Codex 的桌面应用，再试一次。");
  // Replaces the Chinese setting while both objects are alive, so the text has to be looked up at
  // each call and not kept from the first one.
  testing::ScopedEnv english("LANGUAGE", "en_US");
  EXPECT_EQ(CodexDraftError::cannotOpen().localizedDescription(),
            "Could not open the Codex draft. Open Codex and try again.");
}

}  // namespace
}  // namespace quorvane
