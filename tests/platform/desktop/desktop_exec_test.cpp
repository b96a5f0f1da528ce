/*
 * Checks how an Exec line and a list of files become the argument lists to start. Each line first
 * passes through the desktop entry parser and then through expandExec, so a backslash is
 * interpreted twice. A result holds one inner list per program start, which is how one run with
 * two files is told from two runs with one each. Lines that cannot be expanded without ambiguity
 * give an error and no list.
 */
#include "platform/desktop/desktop_exec.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// `execLine` is written as it stands in a .desktop file, so both escape layers are exercised.
DesktopEntry entryWithExec(std::string_view execLine, std::string_view extra = {}) {
  // `extra` follows Exec within the same group, so it can add keys such as Icon. The result is
  // dereferenced unchecked, so the text built here must be one that parses.
  std::string text = "[Desktop Entry]\nType=Application\nName=Viewer\n";
  text.append("Exec=").append(execLine).append("\n").append(extra);
  return *parseDesktopEntry(text, "/usr/share/applications/viewer.desktop");
}

struct ExpandCase {
  const char* name;
  const char* exec;
  std::vector<fs::path> files;
  std::vector<Argv> expected;
};

TEST(ExpandExec, Table) {
  testing::ScopedEnv lang("LANG", "C");
  const fs::path spaced = "/tmp/My Files/notes draft.txt";
  // Spaces, quotes and shell syntax in a file name have to arrive unchanged within a single
  // argument, neither split nor escaped again.
  const fs::path hostile = "/tmp/$(touch pwned);rm -rf ~ `id` \"q\" 'a'.txt";
  // In the case with escapes, the file holds `\\"hi\\"`: the entry parser reduces each `\\"` to
  // `\"`, and the quoting rules then leave a plain quote. Four backslashes become two and then
  // one. With two files, %f gives two runs of one file each, while %F gives a single run with
  // both. The %u code yields the plain path, not a URL.
  const ExpandCase cases[] = {
      {"plain", "viewer --new", {}, {{"viewer", "--new"}}},
      {"file with spaces", "viewer %f", {spaced}, {{"viewer", spaced}}},
      {"hostile name is one argument", "viewer %F", {hostile}, {{"viewer", hostile}}},
      {"hostile name embedded", "viewer --open=%u", {hostile}, {{"viewer", "--open=" + hostile.string()}}},
      {"no files drops the code", "viewer %U", {}, {{"viewer"}}},
      {"list code", "viewer %F", {"/a", "/b"}, {{"viewer", "/a", "/b"}}},
      {"single code runs once per file", "viewer %f", {"/a", "/b"}, {{"viewer", "/a"}, {"viewer", "/b"}}},
      {"files without a code are not passed", "viewer", {"/a"}, {{"viewer"}}},
      {"quoted program path", R"("/opt/My App/run" --flag)", {}, {{"/opt/My App/run", "--flag"}}},
      {"escapes inside quotes", R"(sh -c "echo \\"hi\\" \\$HOME \\`x\\` \\\\")", {}, {{"sh", "-c", R"(echo "hi" $HOME `x` \)"}}},
      {"percent escape in quotes", R"(sh -c "date +%%Y")", {}, {{"sh", "-c", "date +%Y"}}},
      {"single quotes are literal", "viewer 'a $x \"b\"'", {}, {{"viewer", "a $x \"b\""}}},
      {"semicolons and dollars unquoted", "viewer ; a;b $(x)", {}, {{"viewer", ";", "a;b", "$(x)"}}},
      {"backslash escape outside quotes", R"(viewer a\\ b)", {}, {{"viewer", "a b"}}},
      {"quoted lone code", R"(viewer "%f")", {spaced}, {{"viewer", spaced}}},
      {"empty quoted argument", R"(viewer "" x)", {}, {{"viewer", "", "x"}}},
      {"icon, name and location", "viewer %i %c %k", {}, {{"viewer", "--icon", "viewer-icon", "Viewer", "/usr/share/applications/viewer.desktop"}}},
      {"deprecated codes dropped", "viewer %d %D %n %N %v %m 100%%", {}, {{"viewer", "100%"}}},
      {"unknown code kept", "viewer %z", {}, {{"viewer", "%z"}}},
      {"tabs separate", "viewer\\t--a", {}, {{"viewer", "--a"}}},
  };
  for (const auto& c : cases) {
    auto result = expandExec(entryWithExec(c.exec, "Icon=viewer-icon\n"), c.files);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << describe(result.error());
    EXPECT_EQ(*result, c.expected) << c.name;
  }
}

TEST(ExpandExec, MissingIconDropsTheIconCode) {
  // Without an Icon key the --icon option goes as well; left alone it would swallow "x" as its
  // value.
  auto result = expandExec(entryWithExec("viewer %i x"), {});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<Argv>{{"viewer", "x"}}));
}

TEST(ExpandExec, RelativeFilesBecomeAbsoluteSoTheyAreNeverOptions) {
  // Joined to the current folder, "-rf" starts with a slash and cannot be taken for an option.
  auto result = expandExec(entryWithExec("viewer %F"), {"-rf", "notes.txt"});
  ASSERT_TRUE(result.has_value());
  const auto cwd = fs::current_path();
  EXPECT_EQ(*result, (std::vector<Argv>{{"viewer", cwd / "-rf", cwd / "notes.txt"}}));
}

TEST(ExpandExec, Errors) {
  // %F and %i can expand to several arguments, so they cannot be part of a larger one, unlike %u
  // in the table above. Inside a quoted script a file name would become shell text, so that is
  // refused, while a quoted code standing alone is accepted.
  struct Case {
    const char* exec;
    ExecError error;
  } cases[] = {
      {"viewer \"open", ExecError::unterminatedQuote},
      {"viewer 'open", ExecError::unterminatedQuote},
      {"   ", ExecError::emptyCommand},
      {"\"\" x", ExecError::emptyCommand},
      {"viewer %f %F", ExecError::multipleFileCodes},
      {"viewer --all=%F", ExecError::misplacedFieldCode},
      {"viewer --icon=%i", ExecError::misplacedFieldCode},
      {R"(sh -c "cat %f")", ExecError::fieldCodeInQuotes},
      {R"(sh -c "cat %U")", ExecError::fieldCodeInQuotes},
  };
  for (const auto& c : cases) {
    auto result = expandExec(entryWithExec(c.exec), {"/a"});
    ASSERT_FALSE(result.has_value()) << c.exec;
    EXPECT_EQ(result.error(), c.error) << c.exec;
  }
  // A missing Exec key is reported apart from one that is present but blank.
  auto noExec = parseDesktopEntry("[Desktop Entry]\nType=Application\n");
  EXPECT_EQ(expandExec(*noExec, {}).error(), ExecError::missingExec);
}

}  // namespace
}  // namespace quorvane
