/*
 * Shows text shortened with an ellipsis to fit the label, in the middle for one line and at the
 * end of the last line for several. The full text is kept, and refit works from it at each resize,
 * so widening the label brings characters back.
 */
#include "Quorvane/filetools/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace quorvane {

ElidedLabel::ElidedLabel(QString text, int maxLines, QWidget* parent)
    : QLabel(parent), full_(std::move(text)), maxLines_(std::max(1, maxLines)) {
  setToolTip(full_);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  refit();
}

// Measures the full text; the shortened one would make the hint shrink along with the label.
QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(full_) + 2, metrics.lineSpacing() * maxLines_};
}

QSize ElidedLabel::minimumSizeHint() const { return {1, QFontMetrics(font()).height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ElidedLabel::refit() {
  const QFontMetrics metrics(font());
  const int width = std::max(1, contentsRect().width());
  if (maxLines_ == 1) {
    setText(metrics.elidedText(full_, Qt::ElideMiddle, width));
    return;
  }
  QTextLayout layout(full_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (int i = 0; i < maxLines_; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (i + 1 == maxLines_) {
      // Takes all the remaining text, not just this line's share, so that elidedText sees the
      // overflow and adds the ellipsis.
      lines << metrics.elidedText(full_.mid(line.textStart()), Qt::ElideRight, width);
    } else {
      lines << full_.mid(line.textStart(), line.textLength());
    }
  }
  layout.endLayout();
  setText(lines.join('\n'));
}

}  // namespace quorvane
