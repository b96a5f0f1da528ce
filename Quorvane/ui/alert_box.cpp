#include "Quorvane/ui/alert_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

namespace quorvane {

namespace {

constexpr QChar kZeroWidthSpace(0x200B);
constexpr QChar kWordJoiner(0x2060);

}  // namespace

QString withPathBreaks(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  bool inPath = false;  // inside a run of non-blank characters that holds a "/"
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (i == 0 || text[i - 1].isSpace()) {
      qsizetype end = i;
      while (end < text.size() && !text[end].isSpace()) ++end;
      inPath = text.mid(i, end - i).contains(u'/');
    }
    out += text[i];
    if (!inPath) continue;
    if (text[i] == u'/' && i + 1 < text.size() && !text[i + 1].isSpace() && text[i + 1] != u'/') {
      out += kZeroWidthSpace;
    } else if (text[i] == u'-' && i + 1 < text.size() && !text[i + 1].isSpace()) {
      // A line may break after a hyphen, which would split a folder's name.
      out += kWordJoiner;
    }
  }
  return out;
}

void prepareAlert(QMessageBox& box, AlertStyle style, const std::string& title,
                  const std::string& message) {
  box.setWindowTitle(QStringLiteral("Quorvane"));
  box.setText(QString::fromStdString(title));
  box.setInformativeText(withPathBreaks(QString::fromStdString(message)));
  box.setTextFormat(Qt::PlainText);
  if (style == AlertStyle::warning) {
    box.setIcon(QMessageBox::Warning);
  } else {
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) {
      box.setIcon(QMessageBox::Information);
    } else {
      box.setIconPixmap(icon.pixmap(QSize(64, 64), box.devicePixelRatioF()));
    }
  }
  // The box sizes itself from its texts and would wrap a path at about half its length; a
  // spacer across the text column keeps it wide enough for a folder path on a line.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  const int index = grid && label ? grid->indexOf(label) : -1;
  if (index >= 0) {
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    grid->addItem(new QSpacerItem(kAlertTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), column, 1, columnSpan);
  }
}

}  // namespace quorvane
