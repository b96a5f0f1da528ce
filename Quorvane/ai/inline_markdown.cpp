/*
 * Parses the inline Markdown of single lines into styled spans and writes them into a
 * QTextDocument while the text is still arriving. Parser goes over the line once, building a list
 * of nodes plus stacks of open delimiters and brackets; links and emphasis are then settled by
 * changing and inserting nodes, and spans() flattens the list. InlineMarkdownWriter keeps the
 * last, unfinished line in tail_ and draws it again on append, because a later character can
 * change the meaning of earlier ones. Finished lines are left as they are. Lines longer than
 * kLongestMarkdownLine are written as plain text, without parsing.
 */
#include "Quorvane/ai/inline_markdown.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextDocument>
#include <array>
#include <deque>
#include <list>
#include <map>
#include <optional>

namespace quorvane {
namespace {

// The start and end kinds hold no visible text; they switch a style on or off for the nodes
// between them.
enum class NodeKind { text, code, emphasisStart, emphasisEnd, strongStart, strongEnd, linkStart, linkEnd };

// Nodes live in a std::list because delimiters and brackets hold iterators to them, which must
// stay valid while other nodes are inserted.
struct Node {
  NodeKind kind = NodeKind::text;
  QString text;  // text and code; the destination of linkStart
};
using NodeList = std::list<Node>;
using NodeIt = NodeList::iterator;

// A run of * or _ that may open or close emphasis. Ids grow along the line, so an id still
// says where a delimiter stood after its neighbours are gone.
struct Delimiter {
  NodeIt node;
  QChar mark;
  // The marks still unused; it shrinks with each pairing, and `node` holds just as many
  // characters.
  int count = 0;
  // The length of the run as read, which never changes: the rule of three in processEmphasis needs
  // it.
  int original = 0;
  bool canOpen = false;
  bool canClose = false;
  long id = 0;
};
using DelimiterList = std::list<Delimiter>;
using DelimiterIt = DelimiterList::iterator;

struct Bracket {
  NodeIt node;
  long delimiterBottom = -1;  // the id of the last delimiter before it
  // Cleared once a later bracket has become a link. The entry stays on the stack so that its own
  // "]" still finds it.
  bool active = true;
};

struct LinkTarget {
  QString destination;
  // The position just after the closing ")", where parsing goes on.
  qsizetype end = 0;
};

bool isSpace(QChar c) { return c.isSpace(); }
bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }
bool isAsciiPunctuation(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
         (u >= 0x7B && u <= 0x7E);
}
// Must name the same characters as the switch in run(): one missing here would be swallowed by a
// stretch of plain text before the switch could see it.
bool isSpecial(QChar c) {
  switch (c.unicode()) {
    case '\\': case '`': case '*': case '_': case '[': case ']': case '<':
      return true;
    default:
      return false;
  }
}
bool isAsciiAlnum(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

class Parser {
 public:
  explicit Parser(const QString& line) : s_(line), n_(line.size()) { indexBacktickRuns(); }

  std::vector<MarkdownSpan> run() {
    // Each handler returns the position after what it used up, always past `i`, so the loop ends.
    qsizetype i = 0;
    while (i < n_) {
      const QChar c = s_[i];
      switch (c.unicode()) {
        case '\\': i = escape(i); break;
        case '`': i = codeSpan(i); break;
        case '*': case '_': i = delimiterRun(i); break;
        case '[':
          // Whether this opens a link is not known yet, so "[" goes in as text and closeBracket
          // may turn that node into a linkStart.
          brackets_.push_back({addText(QStringLiteral("[")), lastDelimiterId(), true});
          ++i;
          break;
        case ']': i = closeBracket(i); break;
        case '<': i = autolink(i); break;
        default: {
          qsizetype end = i + 1;
          while (end < n_ && !isSpecial(s_[end])) ++end;
          addText(s_.mid(i, end - i));
          i = end;
        }
      }
    }
    // Ids start at 0, so -1 takes in all delimiters still left.
    processEmphasis(-1);
    return spans();
  }

 private:
  NodeIt addNode(NodeKind kind, QString text = {}) {
    return nodes_.insert(nodes_.end(), Node{kind, std::move(text)});
  }
  NodeIt addText(QString text) { return addNode(NodeKind::text, std::move(text)); }
  long lastDelimiterId() const { return delimiters_.empty() ? -1 : delimiters_.back().id; }

  qsizetype escape(qsizetype i) {
    // Before any other character, or at the end of the line, the backslash is shown itself and
    // what follows is parsed as usual.
    if (i + 1 < n_ && isAsciiPunctuation(s_[i + 1])) {
      addText(QString(s_[i + 1]));
      return i + 2;
    }
    addText(QStringLiteral("\\"));
    return i + 1;
  }

  // Notes where each run of backticks starts, by length, so that codeSpan finds a closer without
  // scanning the rest of the line for every unmatched run.
  void indexBacktickRuns() {
    for (qsizetype i = 0; i < n_;) {
      if (s_[i] != u'`') {
        ++i;
        continue;
      }
      qsizetype end = i;
      while (end < n_ && s_[end] == u'`') ++end;
      backtickRuns_[end - i].push_back(i);
      i = end;
    }
  }

  // A code span runs to the next backtick run of the same length; without one the backticks
  // are plain text.
  qsizetype codeSpan(qsizetype i) {
    qsizetype end = i;
    while (end < n_ && s_[end] == u'`') ++end;
    const qsizetype length = end - i;
    // Starts are in growing order and parsing moves only forward, so those already passed can be
    // dropped for good. In "``a`b``" the runs of length 2 start at 0 and 5: 0 is dropped, 5
    // closes, and the content is "a`b".
    auto& candidates = backtickRuns_[length];
    while (!candidates.empty() && candidates.front() < end) candidates.pop_front();
    if (candidates.empty()) {
      addText(s_.mid(i, length));
      return end;
    }
    const qsizetype closer = candidates.front();
    candidates.pop_front();
    QString content = s_.mid(end, closer - end);
    // One space on each side is padding, unless the span is nothing but spaces.
    if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
        content.trimmed().size() > 0) {
      content = content.mid(1, content.size() - 2);
    }
    // The content is never parsed again, so marks inside a code span stay literal.
    addNode(NodeKind::code, std::move(content));
    return closer + length;
  }

  qsizetype delimiterRun(qsizetype i) {
    const QChar mark = s_[i];
    qsizetype end = i;
    while (end < n_ && s_[end] == mark) ++end;
    // The ends of the line count as spaces, so a run at the start can open and one at the end can
    // close.
    const QChar before = i > 0 ? s_[i - 1] : QChar(u' ');
    const QChar after = end < n_ ? s_[end] : QChar(u' ');
    // A run can open when it leans on the text after it. In "* a" a space follows, so the run
    // opens nothing; a run between a letter and punctuation does not open either.
    const bool leftFlanking =
        !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
    const bool rightFlanking =
        !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
    bool canOpen = leftFlanking;
    bool canClose = rightFlanking;
    // An underscore inside a word does neither: in snake_case the run leans both ways with no
    // punctuation beside it, so both flags turn false. With "*" both would stay true.
    if (mark == u'_') {
      canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
      canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
    }
    // The marks are stored as text first; pairing takes characters away, and whatever finds no
    // partner is shown as written.
    NodeIt node = addText(s_.mid(i, end - i));
    if (canOpen || canClose) {
      const int count = int(end - i);
      delimiters_.push_back({node, mark, count, count, canOpen, canClose, nextId_++});
    }
    return end;
  }

  qsizetype closeBracket(qsizetype i) {
    if (brackets_.empty()) {
      addText(QStringLiteral("]"));
      return i + 1;
    }
    Bracket bracket = brackets_.back();
    // The bracket is used up whether or not a link results, so each "]" answers the nearest "["
    // still open.
    brackets_.pop_back();
    std::optional<LinkTarget> target;
    if (bracket.active) target = inlineLinkTarget(i + 1);
    if (!target) {
      addText(QStringLiteral("]"));
      return i + 1;
    }
    // Settles the emphasis inside the link text first, so that no pair crosses the link's edge. In
    // "*a [b*](c)" the second star may not reach the first one below the bracket, and both stay
    // literal.
    processEmphasis(bracket.delimiterBottom);
    // The "[" node itself becomes the link's start, which puts it before all the link text without
    // moving any node.
    bracket.node->kind = NodeKind::linkStart;
    bracket.node->text = target->destination;
    addNode(NodeKind::linkEnd);
    // A link holds no link.
    for (auto& earlier : brackets_) earlier.active = false;
    return target->end;
  }

  // "(destination "title")" right after a closing bracket.
  std::optional<LinkTarget> inlineLinkTarget(qsizetype j) const {
    // Without a result the caller shows "]" as text and parsing resumes right after it, so a "("
    // there is ordinary text.
    if (j >= n_ || s_[j] != u'(') return std::nullopt;
    ++j;
    auto skipSpaces = [&] {
      while (j < n_ && (s_[j] == u' ' || s_[j] == u'\t')) ++j;
    };
    skipSpaces();
    QString destination;
    // The form in angle brackets may hold spaces: (<b c>) gives "b c". Another "<" or a missing
    // ">" means there is no link.
    if (j < n_ && s_[j] == u'<') {
      ++j;
      for (;;) {
        if (j >= n_ || s_[j] == u'<') return std::nullopt;
        if (s_[j] == u'>') break;
        if (s_[j] == u'\\' && j + 1 < n_ && isAsciiPunctuation(s_[j + 1])) ++j;
        destination += s_[j++];
      }
      ++j;
    } else {
      // Without angle brackets, parentheses must balance: in (a(b)c) the inner pair brings the
      // depth to 1 and back to 0, and the last ")" ends the destination "a(b)c". Nesting deeper
      // than 32 is refused.
      int depth = 0;
      while (j < n_) {
        const QChar c = s_[j];
        if (c.isSpace() || c.category() == QChar::Other_Control) break;
        if (c == u'\\' && j + 1 < n_ && isAsciiPunctuation(s_[j + 1])) {
          destination += s_[j + 1];
          j += 2;
          continue;
        }
        if (c == u'(') {
          if (++depth > 32) return std::nullopt;
        } else if (c == u')') {
          if (depth == 0) break;
          --depth;
        }
        destination += c;
        ++j;
      }
      if (depth != 0) return std::nullopt;
    }
    const qsizetype beforeTitle = j;
    skipSpaces();
    // A title needs a space before it. It is checked for a proper end but not kept.
    if (j < n_ && j > beforeTitle && (s_[j] == u'"' || s_[j] == u'\'' || s_[j] == u'(')) {
      const QChar close = s_[j] == u'(' ? QChar(u')') : s_[j];
      ++j;
      while (j < n_ && s_[j] != close) {
        // A backslash hides the next character, so an escaped quote does not end the title.
        if (s_[j] == u'\\' && j + 1 < n_) ++j;
        ++j;
      }
      if (j >= n_) return std::nullopt;
      ++j;
      skipSpaces();
    }
    if (j >= n_ || s_[j] != u')') return std::nullopt;
    return LinkTarget{destination, j + 1};
  }

  // <scheme:rest> or <name@host>, shown as written and linked.
  qsizetype autolink(qsizetype i) {
    qsizetype j = i + 1;
    qsizetype end = j;
    // Spaces, control characters and a second "<" end the scan, so "a < b > c" is not taken for a
    // link.
    while (end < n_ && s_[end] != u'>' && s_[end] != u'<' && !s_[end].isSpace() &&
           s_[end].category() != QChar::Other_Control) {
      ++end;
    }
    if (end >= n_ || s_[end] != u'>' || end == j) {
      // Only "<" is used up here; the rest of the line is parsed again as usual.
      addText(QStringLiteral("<"));
      return i + 1;
    }
    const QString inside = s_.mid(j, end - j);
    QString destination;
    if (isAbsoluteURI(inside)) {
      destination = inside;
    } else if (isEmailAddress(inside)) {
      destination = QStringLiteral("mailto:") + inside;
    } else {
      addText(QStringLiteral("<"));
      return i + 1;
    }
    addNode(NodeKind::linkStart, destination);
    addText(inside);
    addNode(NodeKind::linkEnd);
    return end + 1;
  }

  static bool isAbsoluteURI(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    // The colon's index equals the length of the scheme, which must be 2 to 32. "a:b" fails with
    // 1, and a text without a colon fails with -1.
    if (colon < 2 || colon > 32) return false;
    if (!text[0].isLetter() || text[0].unicode() > 0x7F) return false;
    for (qsizetype k = 1; k < colon; ++k) {
      const QChar c = text[k];
      if (!isAsciiAlnum(c) && c != u'+' && c != u'.' && c != u'-') return false;
    }
    return true;
  }

  static bool isEmailAddress(const QString& text) {
    const qsizetype at = text.indexOf(u'@');
    if (at <= 0 || at + 1 >= text.size()) return false;
    static const QString localExtra = QStringLiteral(".!#$%&'*+/=?^_`{|}~-");
    for (qsizetype k = 0; k < at; ++k) {
      if (!isAsciiAlnum(text[k]) && !localExtra.contains(text[k])) return false;
    }
    // split keeps empty parts, so "a@b..c" yields an empty label and is refused. A single label
    // such as "a@host" is accepted.
    const QStringList labels = text.mid(at + 1).split(u'.');
    for (const QString& label : labels) {
      if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') {
        return false;
      }
      for (QChar c : label) {
        if (!isAsciiAlnum(c) && c != u'-') return false;
      }
    }
    return true;
  }

  // Pairs the delimiters above `bottom` into emphasis, innermost first.
  void processEmphasis(long bottom) {
    // Where the search for an opener may stop, per mark, closer length mod 3 and whether the
    // closer could open: nothing below it can match such a closer.
    std::array<long, 12> openersBottom;
    // Nothing at or below `bottom` may be used, so each slot starts there.
    openersBottom.fill(bottom);
    DelimiterIt closer = delimiters_.end();
    while (closer != delimiters_.begin() && std::prev(closer)->id > bottom) --closer;
    while (closer != delimiters_.end()) {
      if (!closer->canClose) {
        ++closer;
        continue;
      }
      // Twelve slots: two marks, three remainders and two values of canOpen. A "_" run of four
      // that can also open uses 6 + 1 * 2 + 1 = 9.
      long& searchBottom = openersBottom[(closer->mark == u'*' ? 0 : 6) +
                                         (closer->original % 3) * 2 + (closer->canOpen ? 1 : 0)];
      DelimiterIt opener = closer;
      bool found = false;
      while (opener != delimiters_.begin()) {
        --opener;
        if (opener->id <= bottom || opener->id <= searchBottom) break;
        if (opener->mark != closer->mark || !opener->canOpen) continue;
        // The rule of three: if either run could both open and close, lengths adding up to a
        // multiple of 3 do not pair unless both are multiples themselves. In "*foo**bar*" the "**"
        // pairs with neither star (1 + 2 = 3), so the outer stars pair and "**" stays literal.
        const bool bothWays = closer->canOpen || opener->canClose;
        const bool oddMatch = bothWays && (opener->original + closer->original) % 3 == 0 &&
                              !(opener->original % 3 == 0 && closer->original % 3 == 0);
        if (!oddMatch) {
          found = true;
          break;
        }
      }
      if (!found) {
        // Later closers of this kind need not search below this point again, which avoids repeated
        // full scans. The run itself stays above the limit, as it may still serve as their opener.
        searchBottom = closer->id - 1;
        // A run that cannot open has no further use. Erasing the delimiter leaves its text node in
        // place.
        closer = closer->canOpen ? std::next(closer) : delimiters_.erase(closer);
        continue;
      }
      // Two marks make strong, one makes emphasis. "***a***" first takes two from each side for
      // strong, then one for emphasis around it.
      const int use = closer->count >= 2 && opener->count >= 2 ? 2 : 1;
      opener->count -= use;
      closer->count -= use;
      opener->node->text.chop(use);
      closer->node->text.remove(0, use);
      // The new nodes go on the inner side of both runs. A later pair from the same runs therefore
      // lands outside this one, which keeps the nesting right.
      nodes_.insert(std::next(opener->node),
                    Node{use == 2 ? NodeKind::strongStart : NodeKind::emphasisStart, {}});
      nodes_.insert(closer->node, Node{use == 2 ? NodeKind::strongEnd : NodeKind::emphasisEnd, {}});
      // Runs between the two can no longer pair, or emphasis would overlap; their characters stay
      // as text.
      delimiters_.erase(std::next(opener), closer);
      if (opener->count == 0) delimiters_.erase(opener);
      // A closer with marks left is not moved past: the loop tries it again with an opener further
      // back.
      if (closer->count == 0) closer = delimiters_.erase(closer);
    }
    while (!delimiters_.empty() && delimiters_.back().id > bottom) delimiters_.pop_back();
  }

  std::vector<MarkdownSpan> spans() const {
    std::vector<MarkdownSpan> out;
    // Counters rather than flags, because emphasis can sit inside emphasis and an inner end must
    // not switch off the outer one.
    int emphasis = 0;
    int strong = 0;
    std::vector<QString> links;
    auto add = [&](const QString& text, bool code) {
      // Runs whose marks were all used leave empty text nodes, which add no span.
      if (text.isEmpty()) return;
      MarkdownSpan span{text, emphasis > 0, strong > 0, code, links.empty() ? QString() : links.back()};
      if (!out.empty()) {
        MarkdownSpan& last = out.back();
        // Joins neighbours of equal style: "a\*b" makes three text nodes but one span.
        if (last.emphasis == span.emphasis && last.strong == span.strong && last.code == span.code &&
            last.link == span.link) {
          last.text += text;
          return;
        }
      }
      out.push_back(std::move(span));
    };
    for (const Node& node : nodes_) {
      switch (node.kind) {
        case NodeKind::text: add(node.text, false); break;
        case NodeKind::code: add(node.text, true); break;
        case NodeKind::emphasisStart: ++emphasis; break;
        case NodeKind::emphasisEnd: --emphasis; break;
        case NodeKind::strongStart: ++strong; break;
        case NodeKind::strongEnd: --strong; break;
        case NodeKind::linkStart: links.push_back(node.text); break;
        // Link nodes are made in pairs, start before end, so the stack is not empty here.
        case NodeKind::linkEnd: links.pop_back(); break;
      }
    }
    return out;
  }

  // A reference, not a copy: the line must outlive the parser.
  const QString& s_;
  const qsizetype n_;
  NodeList nodes_;
  DelimiterList delimiters_;
  std::vector<Bracket> brackets_;
  std::map<qsizetype, std::deque<qsizetype>> backtickRuns_;
  long nextId_ = 0;
};

QTextCharFormat formatOf(const MarkdownSpan& span) {
  QTextCharFormat format;
  if (span.emphasis) format.setFontItalic(true);
  if (span.strong) format.setFontWeight(QFont::Bold);
  if (span.code) format.setFontFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
  // An empty destination, as from "[a]()", parses as a link but is shown like ordinary text.
  if (!span.link.isEmpty()) {
    format.setAnchor(true);
    format.setAnchorHref(span.link);
    // The colour is fixed when the text is written; a later change of palette does not reach text
    // already in the document.
    format.setForeground(QGuiApplication::palette().color(QPalette::Link));
  }
  return format;
}

void insertLine(QTextCursor& cursor, const QString& line) {
  if (line.size() > kLongestMarkdownLine) {
    // The empty format is passed so that the text does not take on the style before the cursor.
    cursor.insertText(line, QTextCharFormat());
    return;
  }
  for (const MarkdownSpan& span : parseInlineMarkdown(line)) cursor.insertText(span.text, formatOf(span));
}

}  // namespace

std::vector<MarkdownSpan> parseInlineMarkdown(const QString& line) { return Parser(line).run(); }

// `document` must not be null, as it is used at once.
InlineMarkdownWriter::InlineMarkdownWriter(QTextDocument* document) : document_(document) {
  // An edit history of a growing reply would only grow with it.
  document_->setUndoRedoEnabled(false);
}

// The fields go back to what an empty document means before append runs, since append places its
// edits by tailStart_.
void InlineMarkdownWriter::setText(const QString& text) {
  document_->clear();
  tail_.clear();
  tailStart_ = 0;
  tailIsPlain_ = false;
  append(text);
}

void InlineMarkdownWriter::append(const QString& piece) {
  if (piece.isEmpty()) return;
  QTextCursor cursor(document_);
  // One edit block makes the removal and the new text a single change to the document, so the
  // layout does not follow each step.
  cursor.beginEditBlock();
  const qsizetype lastBreak = piece.lastIndexOf(u'\n');
  if (lastBreak < 0) {
    tail_ += piece;
    // A line too long to parse can only grow, so it never needs drawing again and the new piece is
    // simply added at its end.
    if (tailIsPlain_) {
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(piece, QTextCharFormat());
    } else {
      renderTail(cursor);
    }
    cursor.endEditBlock();
    return;
  }
  const qsizetype firstBreak = piece.indexOf(u'\n');
  // The line being written ends with this piece's first break; the lines after it are whole.
  if (tailIsPlain_) {
    // tail_ is not extended here because it is replaced further down.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(piece.left(firstBreak), QTextCharFormat());
  } else {
    tail_ += piece.left(firstBreak);
    // From tailStart_ to the end of the document lies exactly the unfinished line, which is now
    // drawn for the last time.
    cursor.setPosition(tailStart_);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertLine(cursor, tail_);
  }
  cursor.insertBlock();
  const QString middle = piece.mid(firstBreak + 1, lastBreak - firstBreak - 1);
  // With a single break there are no whole lines between, and `middle` must not be used. In
  // "a\n\nb" the breaks are at 1 and 2, so `middle` is empty and gives one blank line.
  if (lastBreak > firstBreak) {
    for (const QString& line : middle.split(u'\n')) {
      insertLine(cursor, line);
      cursor.insertBlock();
    }
  }
  // Taken after the last insertBlock, so it marks the start of the new unfinished line.
  tailStart_ = cursor.position();
  tail_ = piece.mid(lastBreak + 1);
  tailIsPlain_ = false;
  renderTail(cursor);
  cursor.endEditBlock();
}

void InlineMarkdownWriter::renderTail(QTextCursor& cursor) {
  cursor.setPosition(tailStart_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  // Must use the same limit as insertLine: the next append relies on this flag to know whether the
  // line was parsed.
  tailIsPlain_ = tail_.size() > kLongestMarkdownLine;
  insertLine(cursor, tail_);
}

}  // namespace quorvane
