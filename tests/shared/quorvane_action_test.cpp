/*
 * Turns actions into URLs with makeURL, parses them back, and tries hand-written URLs that parsing
 * must accept or refuse. The fixture keeps a token file in an isolated support folder; makeURL
 * receives the token as text, while parse checks the URL's token against the store. Round trips
 * cover the action types and enumeration values, and two tables fix the exact borders of the
 * accepted syntax. The tests outside the fixture cover display names that follow the language and
 * the helpers that pick values out of query items.
 */
#include "shared/quorvane_action.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shared/ipc_auth_token.h"
#include "shared/support_folders.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using A = QuorvaneAction;

// Every byte a path may hold that a query could misread.
const fs::path kAwkward = "/tmp/a b/&=+#%?;:@\n\t\"'<>\\/ünï 文件/\xff\xfe/%20x+y";

// The member order matters: env must exist before tokens asks it for the folder, and tokens before
// token is loaded or created from it. Reordering them would use members that are not constructed
// yet.
class ActionURLTest : public ::testing::Test {
 protected:
  testing::IsolatedEnvironment env;
  IPCAuthToken tokens{[this] { return env.sharedFolder() / ".ipc_token"; }};
  std::string token = tokens.loadOrCreate().value();

  std::optional<QuorvaneAction> parse(const std::string& url) { return A::parse(url, tokens); }
  // The token is already the first query item, so items has to begin with "&". Text in items is
  // not escaped here, which lets the tables pass raw or malformed queries.
  std::string url(const std::string& host, const std::string& items = "") {
    return "quorvane://" + host + "?token=" + token + items;
  }
};

TEST_F(ActionURLTest, EveryActionRoundTrips) {
  const std::vector<QuorvaneAction> actions = {
      {A::NewFile{NewFileKind::markdown, kAwkward}},
      {A::NewFile{NewFileKind::csv, "/"}},
      {A::CustomNewFile{kAwkward}},
      {A::TemplateNewFile{"报告 & notes+v2 #1 %.md", kAwkward}},
      {A::PasteClipboardFile{"/home/u/Desktop"}},
      {A::OpenWith{"com.example.tool=x&y", kAwkward}},
      {A::MoreCopy{MoreCopyMode::directoryTree, {kAwkward, "/a", "/a"}}},
      {A::MoreCopy{MoreCopyMode::mergeForAI, {"/b"}}},
      {A::Inspect{{"/z", kAwkward, "/a+b=c"}}},
      {A::OcrImages{{"/img/1.png", "/img/2 (copy).png"}}},
      {A::AskCodex{{kAwkward}}},
      {A::StartCapture{CaptureLaunchMode::translate}},
      {A::ArrangeWindows{WindowArrangeAction::rightOneThird}},
      {A::AiSummarize{kAwkward}},
      {A::AiBatchRename{{"/r/1", "/r/2"}}},
      {A::ToggleHiddenFiles{}},
      {A::OpenSettings{}},
  };
  // Collects the variant index of each action tried. The count is compared with the size of the
  // variant at the end, so an action type added without a row above fails the test even though all
  // existing rows pass.
  std::set<std::size_t> cases;
  for (const auto& action : actions) {
    cases.insert(action.value.index());
    auto built = action.makeURL(token);
    ASSERT_TRUE(built.has_value());
    // The awkward path contains a space, a newline and a "#". Left raw, the "#" would start a
    // fragment and cut the query short, so none of the three may appear unescaped.
    EXPECT_EQ(built->find_first_of(" \n#"), std::string::npos) << *built;
    EXPECT_EQ(parse(*built), action) << *built;
  }
  EXPECT_EQ(cases.size(), std::variant_size_v<A::Case>);
}

// Loops over allCases instead of a fixed list, so a value added there is tested without touching
// this test.
TEST_F(ActionURLTest, EveryEnumerationValueRoundTrips) {
  for (auto kind : allCases<NewFileKind>()) {
    A action{A::NewFile{kind, "/d"}};
    EXPECT_EQ(parse(action.makeURL(token).value()), action);
  }
  for (auto op : allCases<WindowArrangeAction>()) {
    A action{A::ArrangeWindows{op}};
    EXPECT_EQ(parse(action.makeURL(token).value()), action);
  }
  for (auto mode : allCases<CaptureLaunchMode>()) {
    A action{A::StartCapture{mode}};
    EXPECT_EQ(parse(action.makeURL(token).value()), action);
  }
}

TEST_F(ActionURLTest, WritesTheDocumentedForm) {
  A action{A::NewFile{NewFileKind::markdown, "/Users/a/Docs"}};
  EXPECT_EQ(action.makeURL(token),
            "quorvane://new-file?token=" + token + "&kind=markdown&directory=/Users/a/Docs");
  A paths{A::Inspect{{"/a b", "/c+d"}}};
  // Slashes stay readable, a space becomes %20 and a plus becomes %2B. Several paths are written
  // as repeated path items in their original order.
  EXPECT_EQ(paths.makeURL(token), "quorvane://inspect?token=" + token + "&path=/a%20b&path=/c%2Bd");
}

TEST_F(ActionURLTest, APathWithNulCannotBeWritten) {
  // The explicit length 4 keeps the NUL and the "b" after it; without it the string would end at
  // "/a" and the test would check an ordinary path.
  A action{A::CustomNewFile{fs::path(std::string("/a\0b", 4))}};
  EXPECT_FALSE(action.makeURL(token).has_value());
}

TEST_F(ActionURLTest, AcceptedForms) {
  struct Case {
    std::string url;
    QuorvaneAction expected;
  };
  // A raw "+" stays a plus and is not read as a space. Items an action does not use are ignored,
  // even a relative path or a nonsense op on toggle-hidden, and so are path items without a value.
  // The token may stand anywhere in the query, and paths keep their order around other items. A
  // name may contain "..", and "/.." is passed on without being resolved.
  const std::vector<Case> cases = {
      {"localzandrell://new-file?token=" + token + "&kind=text&directory=/d",
       {A::NewFile{NewFileKind::text, "/d"}}},
      {url("new-file", "&kind=json&directory=/My%20Docs"),
       {A::NewFile{NewFileKind::json, "/My Docs"}}},
      {url("custom-new-file", "&directory=/a+b"), {A::CustomNewFile{"/a+b"}}},
      {url("paste-clipboard", "&x=1&directory=/d&y"), {A::PasteClipboardFile{"/d"}}},
      {url("template-new-file", "&name=a..b&directory=/d"), {A::TemplateNewFile{"a..b", "/d"}}},
      {url("template-new-file", "&name=.hidden&directory=/d"),
       {A::TemplateNewFile{".hidden", "/d"}}},
      {url("open-with", "&tool=anything%20at%20all&target=/t"),
       {A::OpenWith{"anything at all", "/t"}}},
      {url("inspect", "&path&path=/a&path"), {A::Inspect{{"/a"}}}},
      {url("more-copy", "&path=/x&mode=merge-ai&path=/y"),
       {A::MoreCopy{MoreCopyMode::mergeForAI, {"/x", "/y"}}}},
      {url("ai-summarize", "&path=/.."), {A::AiSummarize{"/.."}}},
      {url("toggle-hidden", "&path=relative&op=nonsense"), {A::ToggleHiddenFiles{}}},
      {url("open-settings", "&kind=Markdown"), {A::OpenSettings{}}},
      {"quorvane://window?op=center&token=" + token,
       {A::ArrangeWindows{WindowArrangeAction::center}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.url), c.expected) << c.url;
}

TEST_F(ActionURLTest, RejectedForms) {
  const std::string valid = "&kind=markdown&directory=/d";
  std::string upper = token;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string changed = token;
  // Swaps the last character for '0', or for '1' if it already is '0', so the token keeps its
  // length but surely differs.
  changed.back() = changed.back() == '0' ? '1' : '0';
  // Scheme, host, token and enumeration values are compared with case. An item that must be single
  // is refused when repeated, even with equal values, as in kind=markdown twice. Names are checked
  // after decoding, so a%2Fb fails like a/b. An encoded NUL refuses the URL even in the name or
  // value of an item the action does not use. One relative path spoils the whole list, and a list
  // with no usable path is refused too.
  const std::vector<std::string> cases = {
      "",
      "not a url",
      "quorvane://new-file/?token=" + token + valid,
      "quorvane://new-file/x?token=" + token + valid,
      url("new-file", valid + "#fragment"),
      url("new-file", valid + "#"),
      "quorvane://new-file",
      "quorvane://new-file?",
      "quorvane://new-file?kind=markdown&directory=/d",
      "quorvane:new-file?token=" + token + valid,
      "http://new-file?token=" + token + valid,
      "Quorvane://new-file?token=" + token + valid,
      url("new-file", "&token=" + token + valid),
      "quorvane://new-file?token" + valid,
      "quorvane://new-file?token=" + valid,
      "quorvane://new-file?token=" + token.substr(1) + valid,
      "quorvane://new-file?token=" + token + "0" + valid,
      "quorvane://new-file?token=" + upper + valid,
      "quorvane://new-file?token=" + changed + valid,
      url("unknown-host", valid),
      url("New-File", valid),
      url("new-file", "&kind=markdown&kind=markdown&directory=/d"),
      url("new-file", "&kind=Markdown&directory=/d"),
      url("new-file", "&kind=&directory=/d"),
      url("new-file", "&directory=/d"),
      url("new-file", "&kind=markdown&directory=Docs/Sub"),
      url("new-file", "&kind=markdown&directory=/a%00b"),
      url("new-file", "&kind=markdown&directory="),
      url("new-file", "&kind=markdown&directory"),
      url("custom-new-file", "&directory=/a&directory=/b"),
      url("template-new-file", "&name=&directory=/d"),
      url("template-new-file", "&name=.&directory=/d"),
      url("template-new-file", "&name=..&directory=/d"),
      url("template-new-file", "&name=a/b&directory=/d"),
      url("template-new-file", "&name=a%2Fb&directory=/d"),
      url("template-new-file", "&name=a%00b&directory=/d"),
      url("open-with", "&tool=&target=/t"),
      url("open-with", "&tool=%00&target=/t"),
      url("open-with", "&tool=terminal%00x&target=/t"),
      url("capture", "&mode=freeze%00"),
      url("inspect", "&path=/a&note%00=1"),
      url("inspect", "&path=/a&x=%00"),
      url("open-with", "&tool=x&target=t"),
      url("more-copy", "&mode=copy&path=/a"),
      url("more-copy", "&mode=tree"),
      url("inspect", "&path=/a&path=relative"),
      url("inspect", "&path&path"),
      url("inspect"),
      url("ocr-images", "&path=/a%00/b"),
      url("ai-summarize", "&path=/a&path=/b"),
      url("ai-summarize", "&path=a"),
      url("capture", "&mode=Freeze"),
      url("window", "&op=left-half"),
  };
  for (const auto& c : cases) EXPECT_FALSE(parse(c).has_value()) << c;
}

TEST_F(ActionURLTest, NoTokenFileRejectsEveryURL) {
  A action{A::OpenSettings{}};
  const std::string built = action.makeURL(token).value();
  // Shows that the URL is good while the file exists, so the refusal below can only come from
  // removing it.
  ASSERT_TRUE(parse(built).has_value());
  fs::remove(env.sharedFolder() / ".ipc_token");
  // The same tokens object handed out this token earlier, so a parse must depend on the file as it
  // is now and not on a remembered value.
  EXPECT_FALSE(parse(built).has_value());
}

TEST_F(ActionURLTest, DefaultParseUsesTheSharedToken) {
  // The shared store reads the token file of the shared support folder.
  A action{A::Inspect{{"/a"}}};
  // The fixture's store and the shared one must point at the same file, otherwise the token used
  // on the next line would not be the one the default parse compares with.
  EXPECT_EQ(supportFileURL(".ipc_token"), tokens.tokenPath());
  EXPECT_EQ(A::parse(action.makeURL(token).value()), action);
}

TEST(NewFileKindText, FollowsTheLanguageAtEveryCall) {
  testing::IsolatedEnvironment env;
  // Unset so that a value from the machine running the test cannot influence which language is
  // chosen.
  testing::ScopedEnv lcAll("LC_ALL", std::nullopt);
  {
    testing::ScopedEnv language("LANGUAGE", "zh_CN");
    EXPECT_EQ(displayName(NewFileKind::powerpoint), "PowerPoint 演示文稿 (.pptx)");
  }
  testing::ScopedEnv language("LANGUAGE", "en_US");
  // The language changed within one process, so the name must be looked up at each call; a text
  // cached by the first call would still be Chinese here.
  EXPECT_EQ(displayName(NewFileKind::powerpoint), "PowerPoint (.pptx)");
  EXPECT_EQ(fileExtension(NewFileKind::powerpoint), "pptx");
}

TEST(QueryHelpers, SingleValueAndPaths) {
  const std::vector<QueryItem> items = {
      {"kind", "a"}, {"twice", "1"},         {"twice", "2"}, {"bare", std::nullopt},
      {"empty", ""}, {"path", std::nullopt}, {"path", "/x"}, {"path", "/y"},
  };
  // A value is returned only when the name occurs exactly once and has one. "empty" yields an
  // empty string, which differs from the missing value of "bare", and names are compared with
  // case.
  EXPECT_EQ(singleQueryValue("kind", items), "a");
  EXPECT_EQ(singleQueryValue("empty", items), "");
  EXPECT_EQ(singleQueryValue("twice", items), std::nullopt);
  EXPECT_EQ(singleQueryValue("bare", items), std::nullopt);
  EXPECT_EQ(singleQueryValue("Kind", items), std::nullopt);
  // The path item without a value is skipped. The result is null when no path remains, or when one
  // of them is not absolute.
  EXPECT_EQ(queryPaths(items), (std::vector<fs::path>{"/x", "/y"}));
  EXPECT_EQ(queryPaths({{"path", std::nullopt}}), std::nullopt);
  EXPECT_EQ(queryPaths({{"path", "/x"}, {"path", "x"}}), std::nullopt);
}

}  // namespace
}  // namespace quorvane
