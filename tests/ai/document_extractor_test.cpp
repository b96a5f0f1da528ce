/*
 * Feeds small files written into a temporary folder to extractDocumentText and compares the text
 * or error that comes back. Plain text has to come out trimmed, with secrets replaced, and cut at
 * 24000 characters, while a PDF gives one marked section per page, read by OCR where the page has
 * too little text of its own. The fixture's language setting fixes the wording of the error
 * messages, which the last test then switches to Chinese.
 */
#include "Quorvane/ai/document_extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shared/text.h"
#include "tests/ai/pdf_fixture.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using testing::PDFPage;

// At 41 characters this is long enough for a page holding it to be read from its text layer, so
// its marker carries no "(OCR)".
const std::string kSentence = "The quarterly report lists every invoice.";

class DocumentExtractorTest : public ::testing::Test {
 protected:
  testing::IsolatedEnvironment home_;
  testing::ScopedEnv language_{"LANGUAGE", "en_US"};
  testing::TempDir dir_;
};

// The first file has 24006 characters with its surrounding whitespace and 24000 without, so it
// stays uncut only if trimming comes before the cap.
TEST_F(DocumentExtractorTest, TextFilesAreTrimmedAndCappedByCharacters) {
  auto exact = dir_.write("exact.txt", "  \n" + std::string(24000, 'a') + "\n\t ");
  auto result = extractDocumentText(exact);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::string(24000, 'a'));

  // Characters, not bytes: "é" written as e + combining accent is one character.
  std::string accented;
  for (int i = 0; i < 24001; ++i) accented += "e\xCC\x81";
  result = extractDocumentText(dir_.write("long.md", accented));
  ASSERT_TRUE(result.has_value());
  // Three bytes per character: 24001 characters are 72003 bytes, and the cut keeps the first
  // 72000, never splitting a letter from its accent.
  EXPECT_EQ(*result, accented.substr(0, 24000 * 3) + "\n\n... [truncated]");
}

TEST_F(DocumentExtractorTest, UnreadableTextFilesFail) {
  struct Case {
    const char* name;
    std::string content;
  };
  // The explicit length 7 keeps the bytes after the NUL, which a plain literal would drop. The
  // blank file is empty once trimmed, and in the Latin-1 one the byte E9 followed by a space is
  // not valid UTF-8.
  const Case cases[] = {
      {"nul.txt", std::string("abc\0def", 7)},
      {"blank.txt", " \n\r\n\t  "},
      {"latin1.txt", "caf\xE9 cr\xE8me"},
      {"empty.txt", ""},
  };
  for (const auto& c : cases) {
    auto result = extractDocumentText(dir_.write(c.name, c.content));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), DocumentExtractorError::unreadableOrEmpty()) << c.name;
  }
  EXPECT_FALSE(extractDocumentText(dir_ / "missing.txt").has_value());
  EXPECT_FALSE(extractDocumentText(dir_.path()).has_value());
  // A FIFO is refused without blocking on it.
  auto fifo = dir_ / "pipe.log";
  // Nothing ever opens the writing end, so an ordinary blocking open for reading would hang the
  // test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(extractDocumentText(fifo).has_value());
}

TEST_F(DocumentExtractorTest, SecretsAreRedactedBeforeTheCut) {
  // The key has 32 characters and starts after 23980 others, so a cut at 24000 made first would
  // leave 20 of them, no longer a whole key to recognise.
  const std::string key = "sk-" "proj-" "abcdefghijklmnopqrstuvwx";
  // The key straddles the 24000-character cut; cutting first would keep its first half.
  auto file = dir_.write("notes.txt", std::string(23979, 'x') + " " + key + " tail");
  auto result = extractDocumentText(file);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->find("sk-"), std::string::npos);
  EXPECT_NE(result->find("[REDACTED]"), std::string::npos);
}

TEST_F(DocumentExtractorTest, PDFPagesComeUnderMarkersAndUpperCaseExtensionsCount) {
  auto file = dir_ / "Report.PDF";
  testing::writePDF(file, {{kSentence}, {"short"}, {"Second sentence with enough characters in it."}});
  auto result = extractDocumentText(file);
  ASSERT_TRUE(result.has_value());
  // The short second page is read from its image instead of its own five characters.
  EXPECT_TRUE(result->starts_with("--- Page 1 ---\n" + kSentence + "\n\n--- Page 2 (OCR) ---\n")) << *result;
  EXPECT_TRUE(result->ends_with("\n\n--- Page 3 ---\nSecond sentence with enough characters in it."))
      << *result;
}

TEST_F(DocumentExtractorTest, ImageOnlyPagesAreRecognisedOnceInOrder) {
  auto file = dir_ / "scan.pdf";
  testing::writePDF(file, {{kSentence}, {"Scanned invoice 42\nTotal due 310 EUR\nPay by 1 March", true}});
  auto result = extractDocumentText(file);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "--- Page 1 ---\n" + kSentence +
                         "\n\n--- Page 2 (OCR) ---\nScanned invoice 42\nTotal due 310 EUR\nPay by 1 March");
}

TEST_F(DocumentExtractorTest, LongPDFsStopReadingPagesAtTheCap) {
  std::vector<PDFPage> pages;
  for (int i = 0; i < 20; ++i) {
    std::string text;
    // Lines of 44 or 45 characters make 32076 over the 20 pages, well past the cap before page
    // markers are counted.
    for (int line = 0; line < 36; ++line) text += "Page " + std::to_string(i + 1) + " line of ordinary words here and more\n";
    pages.push_back({text});
  }
  auto file = dir_ / "long.pdf";
  testing::writePDF(file, pages);
  auto result = extractDocumentText(file);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ends_with("\n\n... [truncated]"));
  EXPECT_EQ(graphemeCount(*result), 24000 + graphemeCount("\n\n... [truncated]"));
}

TEST_F(DocumentExtractorTest, BrokenPDFsFail) {
  auto corrupt = dir_.write("broken.pdf", "%PDF-1.4\nthis is not a document\n");
  auto blank = dir_ / "blank.pdf";
  // A valid PDF whose only page has nothing on it: a page marker with no text below it does not
  // count as a result.
  testing::writePDF(blank, {{""}});
  for (const auto& file : {corrupt, blank}) {
    auto result = extractDocumentText(file);
    ASSERT_FALSE(result.has_value()) << file;
    EXPECT_EQ(result.error(), DocumentExtractorError::unreadableOrEmpty());
  }
}

TEST_F(DocumentExtractorTest, ErrorTexts) {
  EXPECT_EQ(DocumentExtractorError::sensitiveFileBlocked(".env").localizedDescription(),
            "Blocked sensitive file \".env\" from being uploaded to AI.");
  // The same error value type is described in both languages within one process, so the language
  // has to be looked up when the text is asked for and not remembered from the first call.
  testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
  EXPECT_EQ(DocumentExtractorError::sensitiveFileBlocked(".env").localizedDescription(),
            "已自动拦截敏感密钥文件“.env”，绝不上传到 AI。");
  EXPECT_EQ(DocumentExtractorError::unreadableOrEmpty().localizedDescription(),
            "未能从该文档中提取到可读文本。");
}

}  // namespace
}  // namespace quorvane
