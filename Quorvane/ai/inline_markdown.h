#pragma once

#include <QString>
#include <QTextCursor>
#include <vector>

class QTextDocument;

namespace quorvane {

// One run of text with the same look.
struct MarkdownSpan {
  QString text;
  bool emphasis = false;
  bool strong = false;
  bool code = false;
  QString link;  // the destination as written; empty when the run is no link
  bool operator==(const MarkdownSpan&) const = default;
};

// Lines longer than this are shown as typed: no reply needs inline marks across thousands of
// characters, and it keeps the work per line bounded.
inline constexpr qsizetype kLongestMarkdownLine = 8000;

// The inline Markdown of one line: emphasis (* and _), strong emphasis, code spans, links
// ([text](destination) and <scheme:...>), backslash escapes. Nothing else is interpreted: HTML
// tags and entities stay as typed, and a mark without its partner is plain text. The spans'
// texts add up to what the line shows.
std::vector<MarkdownSpan> parseInlineMarkdown(const QString& line);

// Writes a text into a document as inline Markdown, line by line, with every line break and
// space kept. Appending re-renders only the line still being written, so a reply that arrives
// in pieces costs in proportion to its pieces, not to what came before. The document's plain
// text is the text without its Markdown marks.
class InlineMarkdownWriter {
 public:
  explicit InlineMarkdownWriter(QTextDocument* document);

  void setText(const QString& text);
  void append(const QString& piece);
  const QString& currentLine() const { return tail_; }

 private:
  void renderTail(QTextCursor& cursor);

  QTextDocument* document_;
  QString tail_;  // the text after the last line break
  int tailStart_ = 0;
  bool tailIsPlain_ = false;
};

}  // namespace quorvane
