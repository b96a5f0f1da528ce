/*
 * Covers the steps that turn files into a rename prompt and a model's reply back into usable
 * names. On the way out, renamePreview() takes a short text from each file and renamePrompt()
 * lists the files with it. On the way back, parseNameArray() pulls the names from free-form text
 * and sanitizeProposedName() makes each one a single valid component that fits the length limit.
 * Input that can't be used yields an empty result or the current name, not an error.
 */
#include "Quorvane/ai/ai_rename_names.h"

#include <gtest/gtest.h>

#include "tests/ai/pdf_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

TEST(ParseNameArrayTest, ReadsTheFirstArrayOfStrings) {
  struct Case {
    const char* reply;
    std::vector<std::string> names;
  };
  // Parsing is all or nothing: one number among the strings, an object or a missing closing
  // bracket gives an empty list rather than the names that could be read. Text and code fences
  // around the array are ignored.
  const Case cases[] = {
      {R"(["a.md", "b.pdf"])", {"a.md", "b.pdf"}},
      {"```json\n[\"a.md\"]\n```", {"a.md"}},
      {"Here you go: [\"x.txt\", \"y.txt\"] Hope that helps!", {"x.txt", "y.txt"}},
      {"[]", {}},
      {"no array at all", {}},
      {"] backwards [", {}},
      {R"(["a", 3])", {}},
      {R"(["a", "b")", {}},
      {R"([{"name": "a"}])", {}},
      {R"(["2024 \"final\".md"])", {"2024 \"final\".md"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNameArray(c.reply), c.names) << c.reply;
}

TEST(SanitizeProposedNameTest, KeepsOneComponentAndTheExtension) {
  struct Case {
    const char* proposed;
    const char* current;
    const char* expected;
  };
  // The current file's last extension wins: "archive.tar" for "a.tar.gz" becomes "archive.gz". An
  // extension that differs only in case keeps the proposed spelling, as in "summary.pdf" for
  // "x.PDF". In "../../etc/passwd" the slashes become dashes, giving "..-..-etc-passwd", and the
  // leading dots are then dropped; the current name "a" has no extension to add.
  const Case cases[] = {
      {"report:2024/final", "x.PDF", "report-2024-final.PDF"},
      {"summary.pdf", "x.PDF", "summary.pdf"},
      {"notes.txt", "a.md", "notes.md"},
      {"", "a.md", "a.md"},
      {"  ..  ", "a.md", "a.md"},
      {".", "a.md", "a.md"},
      {"../x", "a.md", "-x.md"},
      {"../../etc/passwd", "a", "-..-etc-passwd"},
      {"a\\b*c?d\"e<f>g|h", "n.txt", "a-b-c-d-e-f-g-h.txt"},
      {"evil\u202Etxt.exe", "doc.txt", "evil-txt.txt"},
      {"tab\there\x01", "doc.txt", "tab-here-.txt"},
      {"line\nbreak", "doc.txt", "line-break.txt"},
      {"line\u2028break\u2029end", "doc.txt", "line-break-end.txt"},
      // A visible file stays visible; a hidden one may keep its dot.
      {".txt", "doc.txt", "doc.txt"},
      {" .TXT", "doc.txt", "doc.txt"},
      {". .hidden report", "doc.txt", "hidden report.txt"},
      {".md", "doc.txt", "md.txt"},
      {".bashrc-old", ".bashrc", ".bashrc-old"},
      {"  2026-12-发票.PDF ", "scan.pdf", "2026-12-发票.PDF"},
      {"plain", "noext", "plain"},
      {"archive.tar", "a.tar.gz", "archive.gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeProposedName(c.proposed, c.current), c.expected) << c.proposed;
  }
}

TEST(SanitizeProposedNameTest, ALongNameIsShortenedToTheFileSystemsLimitKeepingItsExtension) {
  const std::string chinese = "发票";  // 6 bytes
  struct Case {
    std::string proposed;
    std::string current;
    std::size_t limit;
    std::string expected;
  };
  // Limits count bytes and include the extension: 255 less the 4 of ".pdf" leaves 251. With a
  // limit of 30, ".md" leaves 27 and "2026-" leaves 22, which holds seven 3-byte characters; the
  // result is 29 bytes because an eighth would not fit.
  const Case cases[] = {
      {std::string(300, 'a') + ".pdf", "x.pdf", 255, std::string(251, 'a') + ".pdf"},
      {std::string(300, 'a'), "x.pdf", 255, std::string(251, 'a') + ".pdf"},
      // Never inside a character.
      {"2026-" + [&] { std::string s; for (int i = 0; i < 60; ++i) s += chinese; return s; }(), "x.md", 30,
       "2026-发票发票发票发.md"},
      {std::string(20, 'b'), "noext", 8, std::string(8, 'b')},
      // No room left beside the extension: the current name stays.
      {"short", "x." + std::string(10, 'e'), 8, "x." + std::string(10, 'e')},
  };
  for (const auto& c : cases) {
    const std::string name = sanitizeProposedName(c.proposed, c.current, c.limit);
    EXPECT_EQ(name, c.expected) << c.proposed;
  }
  testing::TempDir dir;
  EXPECT_GE(fileNameLimit(dir.path()), 255u);
  // A folder that doesn't exist can't be asked for its limit, so the default is used.
  EXPECT_EQ(fileNameLimit(dir.path() / "missing"), kDefaultNameLimit);
}

TEST(SameFileNameTest, CanonicallyEquivalentNamesAreEqual) {
  // The first name has a single é, the second an e followed by a combining accent. Letter case
  // still counts as a difference.
  EXPECT_TRUE(sameFileName("caf\u00E9.txt", "cafe\u0301.txt"));
  EXPECT_FALSE(sameFileName("Notes.txt", "notes.txt"));
}

TEST(RenamePreviewTest, PreviewsSmallTextAndFirstPDFPages) {
  testing::TempDir dir;
  EXPECT_EQ(renamePreview(dir.write("a.txt", "Invoice 42\nACME Ltd")), "Invoice 42 ACME Ltd");
  EXPECT_EQ(renamePreview(dir.write("long.txt", std::string(300, 'b'))), std::string(160, 'b'));
  // One byte more than 64 KiB, and the file gets no preview at all.
  EXPECT_EQ(renamePreview(dir.write("big.txt", std::string(65537, 'c'))), "");
  // The explicit length 5 keeps the NUL inside the string; without it the literal would end at
  // "ab". A NUL in the content means no preview.
  EXPECT_EQ(renamePreview(dir.write("bin.dat", std::string("ab\0cd", 5))), "");
  // A character cut at byte 400 leaves no preview.
  EXPECT_EQ(renamePreview(dir.write("cut.txt", std::string(399, 'd') + "é")), "");
  EXPECT_EQ(renamePreview(dir / "missing.txt"), "");

  auto pdf = dir / "Scan.PDF";
  testing::writePDF(pdf, {{"Invoice from ACME\nfor March"}, {"second page"}});
  // The upper-case extension is still read as a PDF, the line break becomes a space and the second
  // page is left out.
  EXPECT_EQ(renamePreview(pdf), "Invoice from ACME for March");
  auto blank = dir / "blank.pdf";
  testing::writePDF(blank, {{""}});
  EXPECT_EQ(renamePreview(blank), "");
}

TEST(RenamePreviewTest, SecretsNeverReachThePreview) {
  testing::TempDir dir;
  const std::string key = "sk-" "proj-" "abcdefghijklmnopqrstuvwx";
  // The key crosses the 400-byte head: redacted whole, not cut first.
  auto preview = renamePreview(dir.write("config.txt", std::string(390, 'x') + " " + key));
  EXPECT_EQ(preview.find("sk-"), std::string::npos);
  // The 38 characters of this file fit within the 160 of a preview, so an unredacted key would
  // show up here.
  EXPECT_EQ(renamePreview(dir.write("keys.txt", "token " + key)).find("abcdefgh"), std::string::npos);
}

TEST(RenamePromptTest, NumbersFilesAndAddsPreviews) {
  // The empty second preview must drop the whole "| preview:" part from its line. The last
  // argument switches the naming rule to Simplified Chinese.
  auto prompt = renamePrompt({"a.txt", "b.pdf"}, {"hello", ""}, false);
  EXPECT_TRUE(prompt.starts_with("Suggest clean, concise, descriptive filenames for the following files.\nRules:\n"
                                 "- Use concise, natural English for filenames.\n"));
  EXPECT_NE(prompt.find("- Avoid special characters like / \\ : * ? \" < > |.\n"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("\n\nFiles:\n1. current_name: a.txt | preview: hello\n2. current_name: b.pdf"));
  EXPECT_NE(renamePrompt({"a"}, {""}, true).find("MUST use concise, natural Simplified Chinese"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
