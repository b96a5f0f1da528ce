/*
 * Checks the alert preparation and its path breaking, from the plain string function up to a
 * message box that is really shown. The long path test repeats the label's line layout to see
 * where each line ends, then removes the invisible characters to prove that the path itself is
 * unchanged.
 */
#include "Quorvane/ui/alert_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextLayout>

namespace quorvane {
namespace {

// About 200 characters of folders with ordinary names.
std::string longPath() {
  std::string path = "/home/someone";
  for (const char* part : {"Documents", "Projects", "quarterly-reports", "2024", "drafts",
                           "finance-and-operations", "reviewed", "archive", "customer-research",
                           "interviews", "transcripts-cleaned", "second-round", "summaries", "by-region",
                           "final"}) {
    path += "/";
    path += part;
  }
  return path;
}

TEST(AlertBox, ALongPathWrapsBetweenFoldersAndFitsTheScreen) {
  const std::string path = longPath();
  // The path comes to exactly 190 characters, so shortening any folder name fails here before the
  // layout is judged.
  ASSERT_GE(path.size(), 190u);
  QMessageBox box;
  prepareAlert(box, AlertStyle::standard, "Could Not Create File",
               "No such file or directory\n\nDirectory: " + path);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.show();
  // Lets the box finish its layout; the sizes read below mean nothing before that.
  QApplication::processEvents();

  // This is the object name Qt itself gives the informative text's label.
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_TRUE(label);
  EXPECT_GE(label->width(), kAlertTextWidth);
  EXPECT_LE(box.frameGeometry().width(), box.screen()->availableGeometry().width());
  // Everything is shown: the label is as tall as its text at its width.
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));

  // Laid out as the label lays it out, every line but the last ends after a "/" or a blank.
  const QString text = label->text();
  // QLabel doesn't tell where it breaks its lines, so the same text, font and width are laid out
  // again here.
  QTextLayout layout(text, label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->contentsRect().width());
    ++lines;
  }
  layout.endLayout();
  ASSERT_GE(lines, 3);  // the path needs more than one line
  // The last line is left out because it ends with the text, not at a break.
  for (int i = 0; i + 1 < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    const QChar last = text.at(line.textStart() + line.textLength() - 1);
    EXPECT_TRUE(last == QChar(0x200B) || last == u'/' || last.isSpace())
        << "line " << i << " ends in the middle of "
        << text.mid(line.textStart(), line.textLength()).toStdString();
  }
  // Read without its break points, the path is there once and whole.
  QString shown = text;
  shown.remove(QChar(0x200B)).remove(QChar(0x2060));
  EXPECT_EQ(shown.count(QString::fromStdString(path)), 1);
}

TEST(AlertBox, ErrorAlertIsStandardAndRetryAlertAWarning) {
  // Has to be set before the box is prepared, since a standard alert shows this icon as a pixmap.
  // A custom pixmap makes icon() report NoIcon, whereas the warning style uses Qt's own icon.
  QApplication::setWindowIcon(QIcon(QPixmap(64, 64)));
  QMessageBox error;
  prepareAlert(error, AlertStyle::standard, "Could Not Create File", "Permission denied");
  EXPECT_EQ(error.windowTitle(), "Quorvane");
  EXPECT_EQ(error.icon(), QMessageBox::NoIcon);
  EXPECT_FALSE(error.iconPixmap().isNull());  // the application's own icon
  QMessageBox retry;
  prepareAlert(retry, AlertStyle::warning, "Could Not Save Screenshot", "No space left on device");
  EXPECT_EQ(retry.icon(), QMessageBox::Warning);
  EXPECT_EQ(retry.text(), "Could Not Save Screenshot");
  EXPECT_EQ(retry.informativeText(), "No space left on device");
}

TEST(AlertBox, BreakPointsOnlyBetweenPathComponents) {
  const QChar z(0x200B);
  // A zero-width space follows a slash only if a component comes next: not before a blank, not at
  // the end, and after the second slash of a pair.
  EXPECT_EQ(withPathBreaks("/a/b"), QString("/") + z + "a/" + z + "b");
  EXPECT_EQ(withPathBreaks("a / b"), "a / b");
  EXPECT_EQ(withPathBreaks("dir/"), "dir/");
  EXPECT_EQ(withPathBreaks("x//y"), QString("x/") + "/" + z + "y");
  const QChar joiner(0x2060);
  // Inside a path a word joiner after the hyphen stops a break there; the blank ends the path, so
  // "c-d" stays untouched.
  EXPECT_EQ(withPathBreaks("/a-b c-d"), QString("/") + z + "a-" + joiner + "b c-d");
}

}  // namespace
}  // namespace quorvane
