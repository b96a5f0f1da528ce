/*
 * Checks how file locations become clipboard text in each format, and how the quoting beneath
 * those formats treats awkward bytes. Most tests are tables of input and expected text. The shell
 * tests go further and hand the quoted text to a real /bin/sh, comparing what printf prints with
 * the original path, so they test the shell's reading and not just the spelling.
 */
#include "extension/path_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_output.h"

namespace quorvane {
namespace {

ItemLocations files(std::initializer_list<const char*> paths) {
  ItemLocations urls;
  for (const char* p : paths) urls.push_back(ItemLocation::file(p));
  return urls;
}

// What `sh -c "printf <arguments>"` prints: the shell's own reading of quoted words.
std::string shellPrints(const std::string& arguments) {
  return testing::programOutput({"/bin/sh", "-c", "printf " + arguments});
}

TEST(PathFormatTest, FormatsEachLocationAndJoinsThem) {
  struct Case {
    ZandrellFormat format;
    ItemLocations urls;
    std::string expected;
  };
  // A trailing slash is dropped before the name is taken, so "/srv/data/" gives "data", but the
  // root stays "/". Shell words are joined by a space, the other formats by a newline.
  const Case cases[] = {
      {ZandrellFormat::fullPath, files({"/Users/a/x", "/Users/a/y"}), "/Users/a/x\n/Users/a/y"},
      {ZandrellFormat::fileName, files({"/Users/a/x", "/Users/a/y"}), "x\ny"},
      {ZandrellFormat::fileName, files({"/srv/data/", "/"}), "data\n/"},
      {ZandrellFormat::fullPath, files({"/srv/data/"}), "/srv/data"},
      {ZandrellFormat::shellEscaped, files({"/tmp/a b.txt", "/tmp/c.txt"}), "'/tmp/a b.txt' /tmp/c.txt"},
      {ZandrellFormat::atMention, files({"/tmp/a b.txt", "/tmp/c.txt"}), "@\"/tmp/a b.txt\"\n@/tmp/c.txt"},
  };
  for (const auto& c : cases) {
    auto text = format(c.urls, c.format);
    ASSERT_TRUE(text.has_value()) << rawValue(c.format);
    EXPECT_EQ(*text, c.expected) << rawValue(c.format);
  }
}

TEST(PathFormatTest, EmptyOrNonFileSelectionsFailWithTheirMessages) {
  EXPECT_EQ(format({}, ZandrellFormat::fullPath).error(), ZandrellError::noSelection);
  ItemLocations mixed = files({"/tmp/a"});
  // One location that isn't a file fails the whole selection, even with a valid path before it.
  mixed.push_back(ItemLocation::nonFile());
  EXPECT_EQ(format(mixed, ZandrellFormat::atMention).error(), ZandrellError::notFileURL);

  EXPECT_EQ(localizedDescription(ZandrellError::noSelection), "没有可复制的路径，请重新右键选择文件夹。");
  EXPECT_EQ(localizedDescription(ZandrellError::notFileURL), "请选择本机或已挂载磁盘上的文件夹。");
  EXPECT_EQ(localizedDescription(ZandrellError::clipboardUnavailable), "剪贴板暂时不可用，请重试。");
}

TEST(PathFormatTest, RawValuesMatchExactly) {
  EXPECT_EQ(fromRawValue<ZandrellFormat>("shellEscaped"), ZandrellFormat::shellEscaped);
  // The lookup is case sensitive, and an unknown name gives nullopt.
  EXPECT_EQ(fromRawValue<ZandrellFormat>("ShellEscaped"), std::nullopt);
  EXPECT_EQ(allCases<ZandrellFormat>().front(), ZandrellFormat::fullPath);
}

TEST(ShellQuoteTest, QuotesOnlyWhatTheShellWouldReadDifferently) {
  // An apostrophe can't occur inside single quotes, so the quoted part is closed, an escaped
  // apostrophe added and a new part opened. An empty path needs '' or it would vanish as a word.
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/a/file-1.txt", "/Users/a/file-1.txt"},
      {"/a/b_c.d:e+f@g=h", "/a/b_c.d:e+f@g=h"},
      {"", "''"},
      {"/tmp/it's", "'/tmp/it'\\''s'"},
      {"/tmp/a b", "'/tmp/a b'"},
      {"/tmp/caf\xC3\xA9", "'/tmp/caf\xC3\xA9'"},
      {"/tmp/$HOME\\n", "'/tmp/$HOME\\n'"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(shellQuote(path), quoted) << path;
}

TEST(ShellQuoteTest, TheShellReadsTheQuotedFormBackToTheSameBytes) {
  const std::string paths[] = {
      "/tmp/it's",    "/tmp/a b",        "/tmp/\xE6\x96\x87\xE4\xBB\xB6 \xC3\xA9", "",
      "/tmp/$(id)`x`", "/tmp/new\nline", "/tmp/''\\\"*?[a]", "/tmp/\xFF\xFE not utf-8",
  };
  // The path is an argument to '%s' and not the format itself, so printf leaves its backslashes
  // and percent signs alone.
  for (const auto& path : paths) EXPECT_EQ(shellPrints("'%s' " + shellQuote(path)), path) << path;

  // Several paths stay separate words.
  auto joined = format(files({"/tmp/a b", "/tmp/it's", "/tmp/c"}), ZandrellFormat::shellEscaped);
  ASSERT_TRUE(joined);
  // printf repeats its format for each further argument, so the brackets show the word borders. If
  // "/tmp/a b" were split, the output would begin "[/tmp/a][b]".
  EXPECT_EQ(shellPrints("'[%s]' " + *joined), "[/tmp/a b][/tmp/it's][/tmp/c]");
}

TEST(AtMentionTest, QuotesPathsWithAnyUnicodeWhiteSpace) {
  // Only white space triggers the quotes, and quotes inside the path are not escaped. Literals
  // such as "\xA0" "b" are split because the hex escape would otherwise take the b as another
  // digit.
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/plain.txt", "@/tmp/plain.txt"},
      {"/tmp/a b", "@\"/tmp/a b\""},
      {"/tmp/a\tb", "@\"/tmp/a\tb\""},
      {"/tmp/a\xC2\xA0" "b", "@\"/tmp/a\xC2\xA0" "b\""},          // no-break space
      {"/tmp/a\xE3\x80\x80" "b", "@\"/tmp/a\xE3\x80\x80" "b\""},  // ideographic space
      {"/tmp/say \"hi\"", "@\"/tmp/say \"hi\"\""},
      {"/tmp/\xFF\xFE", "@/tmp/\xFF\xFE"},
  };
  for (const auto& [path, mention] : cases) EXPECT_EQ(atMentionPath(path), mention) << path;
}

}  // namespace
}  // namespace quorvane
