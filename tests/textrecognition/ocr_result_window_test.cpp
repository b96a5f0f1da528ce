/*
 * Works the recognition result window through its real widgets while the test stands in for its
 * surroundings. Button clicks and key events go to the view, the view model calls the recorded
 * services, and the tests read back labels, lines, copies and hand-overs. Translations wait until
 * the test answers them, and status messages follow a clock the test moves by hand; fading and
 * closing sheets run on the real event loop and are waited for. Files are really written, into
 * temporary folders.
 */
#include "Quorvane/textrecognition/ocr_result_window_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>

#include "Quorvane/ui/stable_segmented_control.h"
#include "Quorvane/textrecognition/file_system_path.h"
#include "Quorvane/textrecognition/immersive_translate_view.h"
#include "Quorvane/textrecognition/ocr_table_preview.h"
#include "Quorvane/textrecognition/phrase_label.h"
#include "shared/atomic_write.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The window's peers, recorded: translations are answered by the test, copies kept.
struct Peers {
  // An empty done marks a request that has been answered; the entry itself stays, so
  // requests.size() counts everything sent.
  struct Request {
    std::string text, target;
    // Becomes null once the window has deleted the object, after which the answer is dropped.
    QPointer<QObject> context;
    FastTranslator::Completion done;
  };
  std::vector<Request> requests;
  std::vector<std::string> copies;
  // Set to false to play a clipboard that refuses: the service reports failure and records no
  // copy.
  bool clipboardAccepts = true;
  // Stands still until advance() is called, so the timing of status messages does not depend on
  // how fast the test runs.
  testing::FakeScheduler clock;

  // The services refer to this object, so it has to outlive the window that uses them.
  OCRResultViewModel::Services services() {
    OCRResultViewModel::Services s;
    s.translate = [this](const std::string& text, const std::string& target, QObject* context,
                         FastTranslator::Completion done) {
      requests.push_back({text, target, context, std::move(done)});
    };
    s.copyToClipboard = [this](const std::string& text) {
      if (!clipboardAccepts) return false;
      copies.push_back(text);
      return true;
    };
    s.writeFile = [](const std::filesystem::path& path, const std::string& bytes) { return atomicWriteFile(path, bytes); };
    s.scheduler = &clock;
    return s;
  }
  // Answers the oldest open request.
  void answer(TranslationResult result) {
    for (auto& r : requests) {
      if (!r.done) continue;
      // Taken out of the list and cleared before it is called. The call can start the next
      // request, which appends to requests and may move its elements, so r must not be touched
      // afterwards.
      auto done = std::move(r.done);
      r.done = nullptr;
      if (r.context) done(std::move(result));
      return;
    }
  }
};

// Keys as a person types them: press and release, to whatever has them.
void press(QWidget* target, Qt::Key key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &up);
}
void type(QWidget* target, const QString& text) {
  // Qt's key codes for Latin letters are those of the capitals, hence toUpper(). The character
  // itself travels as the event's text and keeps its case.
  for (QChar c : text) press(target, c == u' ' ? Qt::Key_Space : Qt::Key(c.toUpper().unicode()), QString(c));
}
QLineEdit* openEditor(QAbstractItemView* grid) {
  // The view makes its cell editors children of the viewport. A closed editor can stay there until
  // its deferred deletion, so a hidden one does not count as open.
  for (auto* editor : grid->viewport()->findChildren<QLineEdit*>()) {
    if (editor->isVisible()) return editor;
  }
  return nullptr;
}

// The controller is declared last and so destroyed first, while the services, the clock and the
// language setting it uses still exist. The language is fixed to English because the tests compare
// visible texts.
struct OCRWindow : ::testing::Test {
  testing::ScopedEnv language{"LANGUAGE", "en"};
  Peers peers;
  std::vector<CodexDraftMaterial::Reading> asked;
  bool closed = false;
  std::unique_ptr<OCRResultWindowController> controller;

  // Opening again replaces the previous window. References obtained earlier through view() or
  // model() are then dangling and have to be fetched anew.
  OCRResultWindowController& open(std::string text, std::optional<OCRTable> table = std::nullopt,
                                  bool allowsTable = true, bool autoCopied = false) {
    controller = std::make_unique<OCRResultWindowController>(
        OCRResultWindowController::Inputs{"OCR — test.png", std::move(text), std::move(table), allowsTable, autoCopied},
        [this](const CodexDraftMaterial::Reading& r) { asked.push_back(r); },
        [this](FeatureWindowController*) { closed = true; }, peers.services());
    controller->window()->show();
    return *controller;
  }
  OCRResultView& view() { return controller->view(); }
  OCRResultViewModel& model() { return controller->viewModel(); }
};

TEST_F(OCRWindow, SizeStepsWithTheTextLength) {
  // Pairs on both sides of each step: the window grows at 160 and again at 600 characters. Counted
  // in bytes, 159 ideographs would be 477 and already get the second size.
  const std::pair<std::size_t, QSize> cases[] = {
      {159, {520, 370}}, {160, {600, 460}}, {599, {600, 460}}, {600, {600, 560}}};
  for (auto [n, size] : cases) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "字";  // characters, not bytes
    open(text);
    EXPECT_EQ(controller->window()->size(), size) << n;
    EXPECT_EQ(controller->window()->minimumSize(), QSize(440, 330));
  }
}

TEST_F(OCRWindow, HeaderFollowsTheText) {
  open("hello");
  EXPECT_EQ(view().countLabel()->text(), "Recognized 5 chars");
  EXPECT_EQ(view().symbolLabel()->property("symbol").toString(), "text.viewfinder");
  EXPECT_EQ(controller->window()->windowTitle(), "OCR — test.png");

  view().editor()->setPlainText("hello world");
  EXPECT_EQ(view().countLabel()->text(), "Recognized 11 chars");
  EXPECT_TRUE(view().exportButton()->isEnabled());
  EXPECT_TRUE(view().askCodexButton()->isEnabled());

  // Blanks can still be exported as they are, but there is nothing in them to ask about or
  // translate. With no text at all, export is off too.
  view().editor()->setPlainText("   ");
  EXPECT_TRUE(view().exportButton()->isEnabled());
  EXPECT_FALSE(view().askCodexButton()->isEnabled());
  EXPECT_FALSE(view().translateButton()->isEnabled());
  view().editor()->setPlainText("");
  EXPECT_FALSE(view().exportButton()->isEnabled());

  // A second window, told that its text was already copied, shows a different symbol and a longer
  // count line.
  open("你好", std::nullopt, true, true);
  EXPECT_EQ(view().symbolLabel()->property("symbol").toString(), "checkmark.circle.fill");
  EXPECT_EQ(view().countLabel()->text(), "Recognized 2 chars · Auto-copied (Ctrl+V ready)");
}

TEST_F(OCRWindow, TableBadgeAndButton) {
  // Three rows of four cells, shown with the rows first as 3×4.
  OCRTable table{{{"a", "b", "c", "d"}, {"e", "f", "g", "h"}, {"i", "j", "k", "l"}}};
  open("text", table);
  EXPECT_TRUE(view().tableBadge()->isVisibleTo(controller->window()));
  EXPECT_EQ(view().tableBadge()->text(), "3×4 Table Detected");
  EXPECT_EQ(view().convertButton()->text(), "Convert to Table (3×4)…");
  EXPECT_TRUE(view().convertButton()->property("prominent").toBool());

  open("text");
  EXPECT_FALSE(view().tableBadge()->isVisibleTo(controller->window()));
  EXPECT_EQ(view().convertButton()->text(), "Convert to Table…");

  // The table is passed but not allowed, and that wins: both badge and button are hidden.
  open("text", table, false);  // several files
  EXPECT_FALSE(view().tableBadge()->isVisibleTo(controller->window()));
  EXPECT_FALSE(view().convertButton()->isVisibleTo(controller->window()));
}

TEST_F(OCRWindow, HeaderBreaksOnlyBetweenPhrases) {
  open("hello", OCRTable{{{"a", "b"}, {"c", "d"}}}, true, true);
  // Adds the status message, so the header holds the badge, the count and the status at once.
  model().flashStatus("Copied");
  PhraseLabel* count = view().countLabel();
  EXPECT_EQ(count->text(), "Recognized 5 chars · Auto-copied (Ctrl+V ready)");
  // Lines are whole phrases, never pieces of one.
  const QStringList phrases{"Recognized 5 chars", "· Auto-copied", "(Ctrl+V ready)"};
  auto wholePhrases = [&](const QString& line) {
    QString rest = line;
    // Strips the known phrases from the front in their order. Whatever is left over is part of a
    // phrase that was broken across lines.
    for (const QString& phrase : phrases) {
      if (rest.startsWith(phrase)) rest = rest.mid(phrase.size()).trimmed();
    }
    return rest.isEmpty();
  };
  // Goes from widths too narrow for the full text to one with ample room, and ends with the width
  // the label really has.
  for (int width : {40, 150, 200, 260, 400, 2000, count->width()}) {
    const QStringList lines = count->linesAt(width);
    EXPECT_EQ(lines.join(u' '), "Recognized 5 chars · Auto-copied (Ctrl+V ready)") << width;
    for (const QString& line : lines) EXPECT_TRUE(wholePhrases(line)) << width << ": " << line.toStdString();
  }
  EXPECT_EQ(count->linesAt(2000).size(), 1);
  // Too narrow for two phrases side by side, so each of the three gets its own line.
  EXPECT_EQ(count->linesAt(40).size(), 3);
  // Chinese breaks after its comma at the narrowest, never inside a phrase.
  testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
  // The phrases are made when asked for, so the language set above applies to the window that is
  // already open.
  EXPECT_EQ(model().countPhrases(),
            (std::vector<std::string>{"已识别 5 字 ", "· 已自动复制到剪贴板，", "可直接 Ctrl+V 粘贴"}));
}

// At the size a short text opens with, the bilingual rows (Copy Translation added) and the
// header (badge and mode picker added) still show every button and the whole count phrase.
TEST_F(OCRWindow, BilingualButtonsAndHeaderFitTheWindowInBothLanguages) {
  for (const char* language : {"en", "zh_CN"}) {
    testing::ScopedEnv chosen("LANGUAGE", language);
    open("Invoice 42.\nTotal due 310 EUR.\nPay by 1 March.",
         OCRTable{{{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}});
    // The click sends the first sentence, and the loop then answers until no request is open, as
    // each answer can start the next one.
    view().translateButton()->click();
    while (!peers.requests.empty() && peers.requests.back().done) peers.answer(std::string("译文"));
    QWidget* window = controller->window();
    window->resize(520, 370);
    // Lays the widgets out now; otherwise their positions would be updated later, from the event
    // loop, and the checks would read old ones.
    window->layout()->activate();
    ASSERT_TRUE(view().showsBilingual()) << language;
    EXPECT_GE(window->width(), window->minimumWidth()) << language;
    std::vector<QPushButton*> buttons;
    for (QPushButton* button : view().findChildren<QPushButton*>()) {
      // Leaves out hidden buttons and those belonging to another top-level window.
      if (button->isVisibleTo(window) && button->window() == window) buttons.push_back(button);
    }
    // Keeps the loop below from passing because too few buttons were found.
    ASSERT_GE(buttons.size(), 7u) << language;
    for (QPushButton* button : buttons) {
      // Narrower than its size hint, a button would cut off its text.
      EXPECT_GE(button->width(), button->sizeHint().width()) << language << ": " << button->text().toStdString();
      // Mapped into the view's coordinates, since a button's own position is relative to its
      // direct parent.
      EXPECT_TRUE(view().rect().contains(QRect(button->mapTo(&view(), QPoint()), button->size())))
          << language << ": " << button->text().toStdString();
      for (QPushButton* other : buttons) {
        if (other == button) continue;
        // Geometries can be compared just between siblings, because they are relative to the
        // parent.
        EXPECT_FALSE(button->geometry().intersects(other->geometry()) && button->parentWidget() == other->parentWidget())
            << language << ": " << button->text().toStdString() << " / " << other->text().toStdString();
      }
    }
    EXPECT_GE(view().countLabel()->width(), view().countLabel()->widestPhrase()) << language;
    // Closes the window while its language is still set, then empties the list for the next pass.
    controller.reset();
    peers.requests.clear();
  }
}

TEST_F(OCRWindow, StatusMessagesClearAfterTheirOwnTime) {
  open("text");
  model().flashStatus("Copied");
  peers.clock.advance(1000ms);
  model().flashStatus("Exported");
  // This is 1900 ms after "Copied" but 900 ms after "Exported", so the earlier timer must not
  // remove the later message.
  peers.clock.advance(900ms);  // the first one's timer passed
  EXPECT_EQ(model().statusMessage(), "Exported");
  EXPECT_TRUE(view().statusPill()->isVisibleTo(controller->window()));
  // Now "Exported" has been up for 1800 ms, and its own time is over.
  peers.clock.advance(900ms);
  EXPECT_FALSE(model().statusMessage());
  // It fades out, then goes.
  EXPECT_TRUE(testing::waitUntil([&] { return !view().statusPill()->isVisibleTo(controller->window()); }, 2000));

  model().flashStatus("Copied");
  peers.clock.advance(1000ms);
  // Showing the same message again does not extend it. The clock reaches 1800 ms from the first
  // showing and just 800 ms from the second, and the message is gone.
  model().flashStatus("Copied");
  peers.clock.advance(800ms);  // 1.8 s after the first showing
  EXPECT_FALSE(model().statusMessage());
}

TEST_F(OCRWindow, CopyShowsCopiedOnlyAfterTheClipboardTookIt) {
  open("some text");
  view().copyTextButton()->click();
  ASSERT_EQ(peers.copies, std::vector<std::string>{"some text"});
  EXPECT_EQ(model().statusMessage(), "Copied");

  // Lets the first message run out, so that one seen after the refused copy could come from that
  // copy alone.
  peers.clock.advance(2s);
  peers.clipboardAccepts = false;
  view().copyTextButton()->click();
  EXPECT_FALSE(model().statusMessage());
  // The refusal is told in an alert.
  EXPECT_TRUE(view().findChild<QMessageBox*>());
}

TEST_F(OCRWindow, BilingualTranslationOneSentenceAtATime) {
  open("first line without a mark\nsecond line.\n你好世界");
  view().translateButton()->click();
  // Three lines of text become two sentences: the first has no end mark and runs on into the
  // second, whose full stop closes it.
  ASSERT_EQ(model().bilingualLines().size(), 2u);
  EXPECT_EQ(model().bilingualLines()[0].original, "first line without a mark second line.");
  EXPECT_TRUE(view().showsBilingual());
  EXPECT_TRUE(view().modePicker()->isVisibleTo(controller->window()));
  EXPECT_FALSE(view().translateButton()->isEnabled());
  EXPECT_EQ(view().translateButton()->text(), "Translating…");
  ASSERT_EQ(peers.requests.size(), 1u);
  EXPECT_EQ(peers.requests[0].target, "zh-CN");  // guessed once from the whole text

  peers.answer(std::string("第一行"));
  // The second sentence is sent when the first is answered, not before.
  ASSERT_EQ(peers.requests.size(), 2u);
  // Copy Translation while a line is pending copies the finished ones.
  view().copyTranslationButton()->click();
  EXPECT_EQ(peers.copies.back(), "第一行");

  peers.answer(std::unexpected(TranslationError{TranslationErrorKind::timedOut, {}}));
  // The run ends even though its last sentence failed, and the button can be used again.
  EXPECT_FALSE(model().isTranslating());
  EXPECT_TRUE(view().translateButton()->isEnabled());
  const auto& failed = model().bilingualLines()[1];
  EXPECT_TRUE(failed.failed);
  EXPECT_FALSE(failed.translated) << "a failure is not shown as its own translation";
  ASSERT_EQ(view().rows().size(), 2u);

  // The failed line adds nothing to the copy, not even its original.
  view().copyTranslationButton()->click();
  EXPECT_EQ(peers.copies.back(), "第一行");

  // Calls the picker's handler with the mode as an integer, in place of a click on a segment.
  view().modePicker()->onSelect(QVariant(int(OCRViewMode::edit)));
  EXPECT_FALSE(view().showsBilingual());
}

TEST_F(OCRWindow, ClosingEndsTheTranslationAndDropsLateAnswers) {
  open("one.\ntwo.");
  view().translateButton()->click();
  ASSERT_EQ(peers.requests.size(), 1u);
  controller->close();
  EXPECT_TRUE(closed);
  // Deleting the context is what cancels the request; the answer below therefore finds a null
  // pointer and is dropped.
  EXPECT_FALSE(peers.requests[0].context) << "the request's context went with the window";
  peers.answer(std::string("late"));
  // "two." was not sent after the close, so the run did not carry on behind the closed window.
  EXPECT_EQ(peers.requests.size(), 1u);
  EXPECT_FALSE(model().bilingualLines()[0].translated);
}

TEST_F(OCRWindow, ExportWritesOrSaysWhyNot) {
  testing::TempDir dir;
  open("exported text");
  view().exportTo(dir / "ocr-result.txt");
  EXPECT_EQ(testing::readFile(dir / "ocr-result.txt"), "exported text");
  EXPECT_EQ(model().statusMessage(), "Exported");

  peers.clock.advance(2s);
  // The folder in between does not exist, so the write fails. No "Exported" may appear, and the
  // alert has to begin with the file's name in its sentence.
  view().exportTo(dir / "missing" / "ocr-result.txt");
  EXPECT_FALSE(model().statusMessage());
  auto* alert = view().findChild<QMessageBox*>();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text().toStdString().find("Could not write ocr-result.txt"), 0u);
}

TEST_F(OCRWindow, ExportIntoAFolderWhoseNameIsNotUTF8) {
  testing::TempDir dir;
  // The byte E9 followed by nothing is not valid UTF-8, though Linux file systems accept it in a
  // name.
  const std::filesystem::path folder = dir / "caf\xE9";
  std::filesystem::create_directory(folder);
  // What a file dialog hands back for that folder: U+FFFD in place of the bad byte.
  const QString chosen = QFile::decodeName((folder / "ocr-result.txt").c_str());
  // Makes sure the byte was really lost on the way. Encoding the string again would give the bytes
  // of U+FFFD and so a folder that does not exist; fileSystemPath() has to arrive at the one that
  // does.
  ASSERT_TRUE(chosen.contains(QChar(QChar::ReplacementCharacter)));
  EXPECT_EQ(fileSystemPath(chosen), folder / "ocr-result.txt");
  open("exported text");
  view().exportTo(fileSystemPath(chosen));
  EXPECT_EQ(testing::readFile(folder / "ocr-result.txt"), "exported text");
  // Plain names pass through as they are.
  EXPECT_EQ(fileSystemPath("/tmp/a b/ü.txt"), std::filesystem::path("/tmp/a b/ü.txt"));
}

// What is handed over is the text as it stands in the editor, not what was first recognised.
TEST_F(OCRWindow, AskInCodexHandsOverTheEditedText) {
  open("recognised");
  view().editor()->setPlainText("corrected");
  view().askCodexButton()->click();
  ASSERT_EQ(asked.size(), 1u);
  // Checked first, because std::get throws when the variant holds another alternative.
  ASSERT_TRUE(std::holds_alternative<CodexDraftMaterial::Ocr>(asked[0]));
  EXPECT_EQ(std::get<CodexDraftMaterial::Ocr>(asked[0]).text, "corrected");
}

// Follows one table through the sheet: edited, copied, handed over, closed and opened again. The
// steps build on each other, as each copy expects the edits made before it.
TEST_F(OCRWindow, TablePreviewEditThenCopy) {
  open("text", OCRTable{{{"a", "b", "c"}, {"d", "e", "f"}}});
  view().convertButton()->click();
  auto* preview = dynamic_cast<OCRTablePreview*>(view().sheet());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->size(), QSize(598, 370));
  EXPECT_TRUE(preview->sizeLineText().startsWith("2 rows · 3 columns. Edit cells")) << preview->sizeLineText().toStdString();
  auto* grid = preview->grid();
  ASSERT_EQ(grid->model()->rowCount(), 2);
  ASSERT_EQ(grid->model()->columnCount(), 3);
  EXPECT_EQ(grid->columnWidth(2), 140);
  EXPECT_EQ(grid->rowHeight(1), 30);
  // Screen readers get positions counted from one, while the model's indexes start at zero.
  EXPECT_EQ(grid->model()->index(1, 2).data(Qt::AccessibleTextRole).toString(), "Row 2, column 3");

  // The sheet opens with no cell being edited.
  EXPECT_FALSE(openEditor(grid));

  // Typing into a cell, then Tab and Copy as Table: the copy and the grid both show the edit,
  // and Tab opens no editor of its own.
  grid->setFocus();
  // With this cell current, the first key opens its editor. That "x" is then selected and typed
  // over, leaving "b edited".
  grid->setCurrentIndex(grid->model()->index(0, 1));
  type(grid, "x");
  QLineEdit* editor = openEditor(grid);
  ASSERT_TRUE(editor);
  editor->selectAll();
  type(editor, "b edited");
  press(editor, Qt::Key_Tab);
  preview->copyButton()->click();
  EXPECT_FALSE(openEditor(grid)) << "no editor left open over the grid";
  ASSERT_FALSE(peers.copies.empty());
  // Cells are separated by tabs and rows by newlines, with no newline at the end.
  EXPECT_EQ(peers.copies.back(), "a\tb edited\tc\nd\te\tf");
  EXPECT_EQ(preview->copyFeedback(), "Table copied");
  EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "b edited");

  // An editor still open when copying: its text is part of the copy.
  grid->edit(grid->model()->index(0, 1));
  QLineEdit* open = openEditor(grid);
  ASSERT_TRUE(open);
  open->setText("b\tedited");
  preview->copyButton()->click();
  // The tab inside the cell becomes a space in the copy, where it would otherwise read as the
  // start of another column.
  EXPECT_EQ(peers.copies.back(), "a\tb edited\tc\nd\te\tf");
  // The table itself keeps the tab; the replacement is made for the copied text.
  EXPECT_EQ(model().editableTable()->rows[0][1], "b\tedited");

  // Changing a cell clears the "Table copied" note, as what was copied is no longer what the grid
  // shows.
  grid->model()->setData(grid->model()->index(1, 0), "D");
  EXPECT_EQ(preview->copyFeedback(), "");

  preview->askCodexButton()->click();
  ASSERT_EQ(asked.size(), 1u);
  // The hand-over uses the same tab-separated form as the copy, including the newest edit.
  EXPECT_EQ(std::get<CodexDraftMaterial::Table>(asked[0]).tabSeparated, "a\tb edited\tc\nD\te\tf");

  peers.clipboardAccepts = false;
  preview->copyButton()->click();
  EXPECT_EQ(preview->copyFeedback(), "Could not copy the table. Try again.");

  // The sheet goes away by way of the event loop, so it may still be there right after the click.
  preview->doneButton()->click();
  EXPECT_TRUE(testing::waitUntil([&] { return view().sheet() == nullptr; }, 2000));
  // The edits belong to the window: the next preview shows them.
  view().convertButton()->click();
  auto* again = dynamic_cast<OCRTablePreview*>(view().sheet());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->grid()->model()->index(1, 0).data().toString(), "D");
}

// In Qt's item views, Esc normally throws away what was typed into an open editor. Here the text
// is already in the table before Esc arrives, so one press can close the sheet without losing it.
TEST_F(OCRWindow, EscWhileEditingACellClosesTheSheetWithTheEditKept) {
  open("text", OCRTable{{{"a", "b"}, {"c", "d"}}});
  view().convertButton()->click();
  auto* preview = dynamic_cast<OCRTablePreview*>(view().sheet());
  ASSERT_TRUE(preview);
  auto* grid = preview->grid();
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(1, 1));
  type(grid, "D");
  QLineEdit* editor = openEditor(grid);
  ASSERT_TRUE(editor);
  EXPECT_EQ(model().editableTable()->rows[1][1], "D") << "each keystroke goes into the table";
  press(editor, Qt::Key_Escape);
  EXPECT_TRUE(testing::waitUntil([&] { return view().sheet() == nullptr; }, 2000));
  EXPECT_EQ(model().editableTable()->rows[1][1], "D");
}

TEST_F(OCRWindow, CopyTranslationWithNoneLeavesTheClipboardAlone) {
  open("one.\ntwo.");
  view().translateButton()->click();
  // A failure moves on to the next sentence just as a success does, so two answers are needed to
  // end the run.
  peers.answer(std::unexpected(TranslationError{TranslationErrorKind::transport, {}}));
  peers.answer(std::unexpected(TranslationError{TranslationErrorKind::transport, {}}));
  ASSERT_FALSE(model().isTranslating());
  view().copyTranslationButton()->click();
  EXPECT_TRUE(peers.copies.empty()) << "nothing written over what the user had";
  // The user is told by a status message marked as a warning, with no alert to dismiss.
  EXPECT_EQ(model().statusMessage(), "No translation yet");
  EXPECT_TRUE(model().statusWarns());
  EXPECT_FALSE(view().findChild<QMessageBox*>());
}

TEST_F(OCRWindow, NoTableNotice) {
  open("text");
  // Without a table the button still opens a sheet, but a plain notice in place of the preview.
  view().convertButton()->click();
  auto* notice = qobject_cast<QDialog*>(view().sheet());
  ASSERT_TRUE(notice);
  EXPECT_FALSE(dynamic_cast<OCRTablePreview*>(notice));
  auto labels = notice->findChildren<QLabel*>();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0]->text(), "No Table Detected");
  auto* ok = notice->findChild<QPushButton*>();
  ASSERT_TRUE(ok);
  // As the default button it answers to Enter.
  EXPECT_TRUE(ok->isDefault());
  ok->click();
  EXPECT_TRUE(testing::waitUntil([&] { return view().sheet() == nullptr; }, 2000));
}

}  // namespace
}  // namespace quorvane
