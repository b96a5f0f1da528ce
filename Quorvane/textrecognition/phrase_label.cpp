/*
 * Lays out and paints phrases that wrap as whole units, with ASCII digits in slots of equal width.
 * Measuring goes through advance(), and heightForWidth and paintEvent both break lines with
 * linesAt, so the height asked for matches the lines drawn. No measurement is cached; each is
 * taken from the current font.
 */
#include "Quorvane/textrecognition/phrase_label.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace quorvane {

PhraseLabel::PhraseLabel(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void PhraseLabel::setPhrases(const QStringList& phrases) {
  if (phrases == phrases_) return;
  phrases_ = phrases;
  updateGeometry();
  update();
}

QString PhraseLabel::text() const { return phrases_.join(QString()).trimmed(); }

int PhraseLabel::digitAdvance() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
  return widest;
}

// Text between digits is measured as a whole run, and each digit adds one slot. With slots of 8,
// "12 of 30" is 4 x 8 plus the width of " of ". paintEvent must split text the same way, or lines
// would not fill their measured width.
int PhraseLabel::advance(const QString& text) const {
  const QFontMetrics metrics(font());
  const int digit = digitAdvance();
  int width = 0;
  QString run;
  for (QChar c : text) {
    if (c.isDigit() && c.unicode() < 128) {
      width += metrics.horizontalAdvance(run) + digit;
      run.clear();
    } else {
      run += c;
    }
  }
  return width + metrics.horizontalAdvance(run);
}

int PhraseLabel::widestPhrase() const {
  int widest = 0;
  for (const QString& phrase : phrases_) widest = std::max(widest, advance(phrase.trimmed()));
  return widest;
}

QStringList PhraseLabel::linesAt(int width) const {
  // Each phrase carries the space that follows it; a line drops the one it ends with.
  QStringList lines;
  for (const QString& phrase : phrases_) {
    // Greedy fill: at width 100, phrases that join to 90 share a line, and one that would bring it
    // to 120 starts the next. A phrase too wide by itself still gets its own line.
    if (!lines.isEmpty() && advance((lines.back() + phrase).trimmed()) <= width) {
      lines.back() += phrase;
    } else {
      lines.push_back(phrase);
    }
  }
  // Trimmed only now, because the joins above need the spaces between phrases.
  for (QString& line : lines) line = line.trimmed();
  return lines;
}

QSize PhraseLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {advance(text()), metrics.height()};
}

QSize PhraseLabel::minimumSizeHint() const {
  // Narrower than the shortest phrase elides: the header never grows wider than its window.
  const QFontMetrics metrics(font());
  return {metrics.averageCharWidth() * 8, metrics.height()};
}

int PhraseLabel::heightForWidth(int width) const {
  // An empty label still takes one line's height.
  return int(std::max<qsizetype>(1, linesAt(width).size())) * QFontMetrics(font()).height();
}

void PhraseLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics(font());
  const int digit = digitAdvance();
  const QStringList lines = linesAt(width());
  // Vertically centred, as a label is.
  int y = (height() - int(lines.size()) * metrics.height()) / 2 + metrics.ascent();
  for (QString line : lines) {
    if (advance(line) > width()) line = metrics.elidedText(line, Qt::ElideRight, width());
    int x = 0;
    QString run;
    auto flush = [&] {
      painter.drawText(x, y, run);
      x += metrics.horizontalAdvance(run);
      run.clear();
    };
    for (QChar c : line) {
      if (c.isDigit() && c.unicode() < 128) {
        flush();
        const int w = metrics.horizontalAdvance(c);
        // Centres a narrower digit in its slot: a glyph 4 wide in a slot of 8 starts 2 pixels in.
        painter.drawText(x + (digit - w) / 2, y, QString(c));
        x += digit;
      } else {
        run += c;
      }
    }
    // Draws whatever follows the last digit.
    flush();
    y += metrics.height();
  }
}

void PhraseLabel::changeEvent(QEvent* event) {
  // Both the hints and the line breaks depend on the font, so the layout has to ask again.
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace quorvane
