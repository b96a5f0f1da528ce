/*
 * Checks how mergeFilesForAI turns selected files and folders into one markdown text, with a
 * heading and a fenced block for each included file. The input is written to temporary folders,
 * and the tests compare the text together with the counters for what was left out. They cover the
 * limits on files and bytes, the skipping of sensitive, binary or special files, the redaction of
 * secrets and the token estimate. The helpers for base folder, relative path, fence language and
 * binary probe are also tested directly.
 */
#include "Quorvane/filetools/merge_for_ai.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(MergeForAI, EmptySelection) {
  AIMergeResult r = mergeFilesForAI({});
  EXPECT_EQ(r.markdown, "");
  EXPECT_EQ(r.includedFiles, 0);
  EXPECT_TRUE(r.skippedSensitiveFiles.empty());
  EXPECT_EQ(r.skippedBinaryOrLargeCount, 0);
  EXPECT_FALSE(r.truncated);
  // An empty text would give 0 / 3 = 0, so the estimate has a lower bound of 1.
  EXPECT_EQ(r.estimatedTokens, 1);
  EXPECT_EQ(r.redactedSecrets, 0);
}

TEST(MergeForAI, FolderBecomesFencedBlocksWithRelativeHeadings) {
  TempDir dir;
  dir.write("p/src/x.py", "print(1)\n");
  dir.write("p/notes", "");
  dir.write("p/node_modules/m.js", "skip");
  dir.write("p/.hidden/y.txt", "skip");
  dir.write("p/.env", "SECRET=1");
  AIMergeResult r = mergeFilesForAI({dir / "p"});
  // The content is followed by a newline of its own before the closing fence, so an empty file
  // shows one blank line and a file ending in a newline gets a second one. A blank line separates
  // the blocks, and none follows the last.
  EXPECT_EQ(r.markdown,
            "### `notes`\n```\n\n```\n\n"
            "### `src/x.py`\n```python\nprint(1)\n\n```");
  EXPECT_EQ(r.includedFiles, 2);
  EXPECT_TRUE(r.skippedSensitiveFiles.empty());  // hidden inside a folder: never collected
  EXPECT_EQ(r.estimatedTokens, static_cast<int>(r.markdown.size() / 3));
}

TEST(MergeForAI, FilesFromTwoFoldersUseTheFirstParentAsBase) {
  TempDir dir;
  auto a = dir.write("p/a.txt", "A");
  auto b = dir.write("q/b.txt", "B");
  EXPECT_EQ(mergeBaseDirectory({a, b}), dir / "p");
  // The base is p, the parent of the first file. b.txt does not lie below it and is therefore
  // headed by its bare file name.
  EXPECT_EQ(mergeFilesForAI({a, b}).markdown, "### `a.txt`\n```\nA\n```\n\n### `b.txt`\n```\nB\n```");
  EXPECT_EQ(mergeBaseDirectory({}), fs::path("/"));
  EXPECT_EQ(mergeBaseDirectory({dir / "p"}), dir / "p");
  EXPECT_EQ(relativePath("/p/src/main.c", "/p"), "src/main.c");
  EXPECT_EQ(relativePath("/p/src/main.c", "/p/"), "src/main.c");
  // /pq only begins with the same letters as /p. A plain text prefix check would leave a broken
  // remainder such as "q/main.c".
  EXPECT_EQ(relativePath("/pq/main.c", "/p"), "main.c");
}

// At most 80 files are included. Exactly 80 is not a truncation, since nothing was left over.
TEST(MergeForAI, IncludeLimitSetsTruncatedOnlyWhenFilesRemain) {
  for (auto [count, included, truncated] :
       {std::tuple{100, 80, true}, std::tuple{80, 80, false}, std::tuple{3, 3, false}}) {
    TempDir dir;
    for (int i = 0; i < count; ++i) dir.write("d/f" + std::to_string(i) + ".txt", "x");
    AIMergeResult r = mergeFilesForAI({dir / "d"});
    EXPECT_EQ(r.includedFiles, included) << count;
    EXPECT_EQ(r.truncated, truncated) << count;
  }
}

TEST(MergeForAI, ByteLimitStopsBeforeTheFileThatWouldPassIt) {
  TempDir dir;
  const std::string full(kMergeFileLimit, 'a');  // the largest size still considered
  for (int i = 0; i < 5; ++i) dir.write("d/f" + std::to_string(i), full);
  AIMergeResult r = mergeFilesForAI({dir / "d"});
  EXPECT_EQ(r.includedFiles, 4);
  EXPECT_TRUE(r.truncated);

  // A file that would carry the total past the limit is left out and ends the merge.
  for (auto [last, included, truncated] :
       {std::tuple{300, 4, true}, std::tuple{288, 5, false}}) {
    TempDir other;
    // These four files make 524,000 bytes. Another 288 give 524,288, which is 512 * 1024 and still
    // fits, while another 300 give 524,300 and are refused.
    for (int i = 0; i < 4; ++i) other.write("d/f" + std::to_string(i), std::string(131000, 'b'));
    other.write("d/z", std::string(last, 'c'));
    AIMergeResult r = mergeFilesForAI({other / "d"});
    EXPECT_EQ(r.includedFiles, included) << last;
    EXPECT_EQ(r.truncated, truncated) << last;
  }
}

TEST(MergeForAI, SkipsLargeBinaryAndInvalidTextButKeepsEmptyFiles) {
  TempDir dir;
  dir.write("d/large.txt", std::string(200 * 1024, 'x'));
  // The length is passed because a string built from the bare literal would end at the NUL and
  // look like text.
  dir.write("d/nul.txt", std::string("ab\0cd", 5));
  // The byte e9 opens a three-byte sequence in UTF-8 but nothing follows it, so the file is not
  // valid text even though it has no NUL.
  dir.write("d/latin1.txt", "caf\xe9");
  dir.write("d/empty.txt", "");
  dir.write("d/ok.md", "# Title");
  AIMergeResult r = mergeFilesForAI({dir / "d"});
  EXPECT_EQ(r.skippedBinaryOrLargeCount, 3);
  EXPECT_EQ(r.includedFiles, 2);
  EXPECT_EQ(r.markdown, "### `empty.txt`\n```\n\n```\n\n### `ok.md`\n```markdown\n# Title\n```");
}

TEST(MergeForAI, SensitiveFilesAreReportedByNameAndLinksByTheirTarget) {
  TempDir dir;
  auto env = dir.write("p/.env", "TOKEN=abcdef");
  auto key = dir.write("keys/id_ed25519", "key material");
  auto link = dir.path() / "p/notes.txt";
  // The link has a harmless name and leads to a private key, so judging the selected name alone
  // would let the key into the text.
  fs::create_symlink(key, link);
  auto plain = dir.write("p/plain.txt", "hello");
  AIMergeResult r = mergeFilesForAI({env, link, plain});
  // The link is reported under its own name, not that of its target. Unlike a .env found inside a
  // folder, one selected directly is listed here.
  EXPECT_EQ(r.skippedSensitiveFiles, (std::vector<std::string>{".env", "notes.txt"}));
  EXPECT_EQ(r.includedFiles, 1);
  EXPECT_EQ(r.markdown.find("key material"), std::string::npos);
  EXPECT_EQ(r.markdown.find("abcdef"), std::string::npos);
}

TEST(MergeForAI, SelectedFifoAndDeviceNeitherBlockNorCount) {
  TempDir dir;
  auto fifo = dir.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir.write("d/ok.txt", "fine");
  ASSERT_EQ(::mkfifo((dir.path() / "d/inner-pipe").c_str(), 0600), 0);
  // Reading the FIFO would wait for a writer and /dev/zero never ends, so either one would hang
  // the merge if it were read like a file.
  AIMergeResult r = mergeFilesForAI({fifo, "/dev/zero", dir / "d"});
  EXPECT_EQ(r.includedFiles, 1);
  EXPECT_EQ(r.skippedBinaryOrLargeCount, 2);  // the selected pipe and device; the inner one is no file
}

TEST(MergeForAI, ContentHoldingAFenceGetsALongerOne) {
  TempDir dir;
  auto readme = dir.write("README.md", "Use:\n```sh\nmake\n```\nand ```` too");
  AIMergeResult r = mergeFilesForAI({readme});
  // The longest run of backticks in the content is four, so the fence needs five. A shorter one
  // would be closed by the content itself.
  EXPECT_EQ(r.markdown, "### `README.md`\n`````markdown\nUse:\n```sh\nmake\n```\nand ```` too\n`````");
}

TEST(MergeForAI, SecretsAreRedactedAndCounted) {
  TempDir dir;
  const std::string value(12, 'q');
  auto file = dir.write("config.json", "{\"api_key\": \"" + value + "\"}");
  AIMergeResult r = mergeFilesForAI({file});
  EXPECT_EQ(r.redactedSecrets, 1);
  // Only the value is replaced. The key and both pairs of quotes stay, so the line still reads as
  // JSON.
  EXPECT_NE(r.markdown.find("\"api_key\": \"[REDACTED]\""), std::string::npos);
  EXPECT_EQ(r.markdown.find(value), std::string::npos);
}

TEST(MergeForAI, TextTheRedactorCouldNotFinishIsLeftOut) {
  TempDir dir;
  std::string pathological;
  // 100,000 bytes of one repeated word: small enough for the size check, but more than the
  // redactor gets through.
  for (int i = 0; i < 20000; ++i) pathological += "token";
  AIMergeResult r = mergeFilesForAI({dir.write("a.txt", pathological), dir.write("b.txt", "ok")});
  EXPECT_EQ(r.includedFiles, 1);
  // Text that could not be checked for secrets is dropped rather than included as it is, and it
  // has a counter of its own.
  EXPECT_EQ(r.skippedUncheckedCount, 1);
  EXPECT_EQ(r.skippedBinaryOrLargeCount, 0);
  EXPECT_EQ(r.markdown.find("token"), std::string::npos);
}

TEST(MergeForAI, TokenEstimateCountsUtf8Bytes) {
  TempDir dir;
  std::string chinese;
  // This character takes three bytes in UTF-8, so the content alone is 900 bytes or 300 tokens.
  // Counting characters would give only about 100.
  for (int i = 0; i < 300; ++i) chinese += "字";
  AIMergeResult r = mergeFilesForAI({dir.write("z.txt", chinese)});
  EXPECT_EQ(r.estimatedTokens, static_cast<int>(r.markdown.size() / 3));
  EXPECT_GE(r.estimatedTokens, 300);
}

TEST(MergeHelpers, FenceLanguageAndBinaryProbe) {
  for (auto [ext, lang] : {std::pair{"swift", "swift"}, {"tsx", "typescript"}, {"cjs", "javascript"},
                           {"h", "c"}, {"hpp", "cpp"}, {"yml", "yaml"}, {"zsh", "bash"},
                           {"plist", "xml"}, {"txt", ""}, {"", ""}}) {
    EXPECT_EQ(fenceLanguage(ext), lang) << ext;
  }
  EXPECT_FALSE(looksBinary(""));
  std::string probe(kBinaryProbeBytes, 'a');
  // The NUL sits on the last byte the probe looks at. In the second string it comes one byte later
  // and goes unnoticed.
  probe[kBinaryProbeBytes - 1] = '\0';
  EXPECT_TRUE(looksBinary(probe));
  std::string late(kBinaryProbeBytes + 1, 'a');
  late.back() = '\0';
  EXPECT_FALSE(looksBinary(late));
}

}  // namespace
}  // namespace quorvane
