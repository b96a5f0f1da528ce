/*
 * Checks the Markdown parser alone and then the writer that puts its spans into a QTextDocument.
 * The parser tests compare span lists for single lines, with HTML kept as text. The writer tests
 * feed a reply in pieces, as it would stream in, and read the document back through runsOf to
 * compare text and formats. They also require that an append touches only the line being written
 * and that an overlong line is shown with its marks.
 */
#include "Quorvane/ai/inline_markdown.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace quorvane {
namespace {

MarkdownSpan plain(const char* text) { return {QString::fromUtf8(text)}; }
MarkdownSpan em(const char* text) { return {.text = QString::fromUtf8(text), .emphasis = true}; }
MarkdownSpan strong(const char* text) { return {.text = QString::fromUtf8(text), .strong = true}; }
MarkdownSpan code(const char* text) { return {.text = QString::fromUtf8(text), .code = true}; }
MarkdownSpan link(const char* text, const char* to) {
  return {.text = QString::fromUtf8(text), .link = QString::fromUtf8(to)};
}

// Writes the text followed by the formats that are set, so a bold and italic "inner" prints as
// "{inner em strong}".
void PrintTo(const MarkdownSpan& s, std::ostream* os) {
  *os << "{" << s.text.toStdString() << (s.emphasis ? " em" : "") << (s.strong ? " strong" : "")
      << (s.code ? " code" : "") << (s.link.isEmpty() ? "" : " -> " + s.link.toStdString()) << "}";
}

struct Case {
  const char* line;
  std::vector<MarkdownSpan> spans;
};

TEST(InlineMarkdownTest, Lines) {
  // Marks that pair with nothing stay in the text, and neighbouring text of one format forms a
  // single span, as in "[no target] and empty". A backslash disappears only before punctuation, so
  // "\q" keeps it. Of two nested links the inner one wins and the outer brackets become text. A
  // mail address in angle brackets gets "mailto:" put before it.
  const std::vector<Case> cases = {
      // What looks like HTML is text.
      {"In Java, declare List<String> names", {plain("In Java, declare List<String> names")}},
      {"Is x<y and y>z true?", {plain("Is x<y and y>z true?")}},
      {"<html><body><p>Hi</p></body></html>", {plain("<html><body><p>Hi</p></body></html>")}},
      {"&lt;not an entity&gt; &amp;", {plain("&lt;not an entity&gt; &amp;")}},
      // Emphasis.
      {"*one* and _two_", {em("one"), plain(" and "), em("two")}},
      {"**bold** then __also__", {strong("bold"), plain(" then "), strong("also")}},
      {"***both***", {{.text = "both", .emphasis = true, .strong = true}}},
      {"*outer **inner** outer*",
       {em("outer "), {.text = "inner", .emphasis = true, .strong = true}, em(" outer")}},
      {"snake_case_name and 2 * 3 * 4", {plain("snake_case_name and 2 * 3 * 4")}},
      {"*not closed and ** alone", {plain("*not closed and ** alone")}},
      {"\\*escaped\\* \\_too\\_ \\q", {plain("*escaped* _too_ \\q")}},
      // Code spans take what is inside as it stands.
      {"use `List<String>` here", {plain("use "), code("List<String>"), plain(" here")}},
      {"``a ` b`` and ` padded `", {code("a ` b"), plain(" and "), code("padded")}},
      {"`*not emphasis*` *but this*", {code("*not emphasis*"), plain(" "), em("but this")}},
      {"an `unclosed span", {plain("an `unclosed span")}},
      // Links.
      {"see [the docs](https://example.com/a_(b)) now",
       {plain("see "), link("the docs", "https://example.com/a_(b)"), plain(" now")}},
      {"[**bold** link](<https://x.test/a b> \"title\")",
       {{.text = "bold", .strong = true, .link = "https://x.test/a b"}, link(" link", "https://x.test/a b")}},
      {"<https://example.com> and <me@example.com>",
       {link("https://example.com", "https://example.com"), plain(" and "),
        link("me@example.com", "mailto:me@example.com")}},
      {"[a [b](https://b.test)](https://a.test)",
       {plain("[a "), link("b", "https://b.test"), plain("](https://a.test)")}},
      {"[no target] and [empty]()", {plain("[no target] and empty")}},
      // A table is one line of text like any other.
      {"| name | `type` |", {plain("| name | "), code("type"), plain(" |")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInlineMarkdown(QString::fromUtf8(c.line)), c.spans) << c.line;
  }
}

// Closers that find no opener do not search the same openers again.
TEST(InlineMarkdownTest, ManyUnmatchedMarksStayPlainText) {
  // The underscores cannot close the asterisks, and the closing brackets have no target after
  // them. With 20000 openers followed by 20000 closers, a fresh search for each closer could take
  // 400 million steps.
  const QString line = QStringLiteral("*a [b ").repeated(20000) + QStringLiteral("c_ d] ").repeated(20000);
  qsizetype shown = 0;
  for (const auto& span : parseInlineMarkdown(line)) shown += span.text.size();
  // Equal lengths, 240000 characters each, mean that no mark was taken out as formatting.
  EXPECT_EQ(shown, line.size());
}

// The document's text with its formats, run by run.
std::vector<MarkdownSpan> runsOf(const QTextDocument& document) {
  std::vector<MarkdownSpan> runs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // The line break is a run of its own that a following plain run joins, and empty lines still
    // show up as breaks.
    if (block != document.begin()) runs.push_back(plain("\n"));
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      // Filled by position in the order text, emphasis, strong, code, link. Code is recognised by
      // a fixed pitch or by any font family set on the run.
      MarkdownSpan run{fragment.text(), format.fontItalic(), format.fontWeight() == QFont::Bold,
                       format.fontFixedPitch() || !format.fontFamilies().toStringList().isEmpty(),
                       format.anchorHref()};
      if (!runs.empty() && runs.back().emphasis == run.emphasis && runs.back().strong == run.strong &&
          runs.back().code == run.code && runs.back().link == run.link) {
        runs.back().text += run.text;
      } else {
        runs.push_back(run);
      }
    }
  }
  return runs;
}

// Holds code, bold, italics, a link, raw HTML, an empty line, repeated spaces and a last line with
// no break, so pieces can be cut inside each kind of mark.
const QString kReply = QStringLiteral(
    "In Java, declare `List<String> names`:\n\n"
    "  1. **Create** it   with *new*\n"
    "<b>raw</b> stays, [a link](https://example.com) too\n"
    "last line without a break");

TEST(InlineMarkdownWriterTest, PiecesSplitAnywhereGiveTheWholeText) {
  QTextDocument whole;
  InlineMarkdownWriter(&whole).setText(kReply);
  // Spaces and line breaks are kept; marks are gone.
  EXPECT_EQ(whole.toPlainText(),
            "In Java, declare List<String> names:\n\n  1. Create it   with new\n"
            "<b>raw</b> stays, a link too\nlast line without a break");
  // Size 1 delivers even the two asterisks of a bold mark separately, and the other sizes move the
  // cuts to different places. A format shown too early must be put right once the rest of its mark
  // arrives.
  for (int size : {1, 3, 4, 17}) {
    QTextDocument pieces;
    InlineMarkdownWriter writer(&pieces);
    for (qsizetype i = 0; i < kReply.size(); i += size) writer.append(kReply.mid(i, size));
    EXPECT_EQ(runsOf(pieces), runsOf(whole)) << size;
  }
}

TEST(InlineMarkdownWriterTest, AnAppendChangesOnlyTheLineBeingWritten) {
  QTextDocument document;
  document.documentLayout();  // changes are reported to a layout, as in a window
  InlineMarkdownWriter writer(&document);
  QString line = QStringLiteral("A line of a long reply with `code` and *emphasis* in it.\n");
  for (int i = 0; i < 2000; ++i) writer.append(line);  // about 115 KB
  int touched = 0;
  int from = -1;
  // Connected only after the long text is in, so the counts cover just the eight short appends
  // below.
  QObject::connect(&document, &QTextDocument::contentsChange, [&](int position, int removed, int added) {
    touched += removed + added;
    from = position;
  });
  // The text ends in a line break, so writing starts in an empty last line at position before - 1.
  // The check below allows one position less.
  const int before = document.characterCount();
  for (const char* piece : {"Ne", "xt ", "`pie", "ce`", "s\n", "an", "d mo", "re"}) writer.append(piece);
  EXPECT_GE(from, before - 2);
  // Each append re-renders the short line being written, never what came before it.
  EXPECT_LT(touched, 8 * 2 * 20);
}

TEST(InlineMarkdownWriterTest, ALineTooLongForMarksIsShownAsTyped) {
  QTextDocument document;
  InlineMarkdownWriter writer(&document);
  // Each repeat has four characters, and the extra one takes the line past the limit whatever
  // remainder the division leaves.
  const QString marked = QStringLiteral("*x* ").repeated(kLongestMarkdownLine / 4 + 1);
  for (qsizetype i = 0; i < marked.size(); i += 1024) writer.append(marked.mid(i, 1024));
  // The asterisks that arrived while the line was still within the limit must be visible again
  // too.
  EXPECT_EQ(document.toPlainText(), marked);
  // The limit applies per line, so marks work again after the break.
  writer.append(QStringLiteral("\n*y*"));
  EXPECT_EQ(document.toPlainText(), marked + "\ny");
}

}  // namespace
}  // namespace quorvane
