// The canvas's selection and annotation rules, driven by synthetic events without a display.
#include "Quorvane/capture/capture_interaction.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <variant>

namespace quorvane {
namespace {

// Stands in for the window around the canvas: it records each request that the tests check and
// draws nothing. The interaction calls it synchronously, so a test can read the fields right after
// sending an event.
struct FakeHost : CaptureCanvasHost {
  int redraws = 0;
  // Partial repaints in the order asked for. Tests clear the list just before the moves they want
  // to measure.
  std::vector<QRectF> areas;
  std::optional<CanvasCursor> cursor;
  int layouts = 0, hides = 0;
  std::optional<std::string> banner;
  std::optional<InlineTextRequest> field;
  // Plays the user's typing. Opening a field loads the request's text, a test then overwrites it,
  // and closing the field hands it to the interaction.
  QString fieldText;
  QString copied;
  std::vector<CaptureOutcome> outcomes;

  void redraw() override { ++redraws; }
  void redrawArea(const QRectF& a) override { areas.push_back(a); }
  void setCanvasCursor(CanvasCursor c) override { cursor = c; }
  void layoutToolbars() override { ++layouts; }
  void hideToolbars() override { ++hides; }
  void toolChanged(CaptureTool) override {}
  void showStatusBanner(const std::string& text, double) override { banner = text; }
  void openTextField(const InlineTextRequest& r) override {
    field = r;
    fieldText = r.text;
  }
  QString closeTextField() override {
    field.reset();
    return fieldText;
  }
  void requestKeyForText() override {}
  void copyText(const QString& t) override { copied = t; }
  // Outcomes pile up because nothing closes the canvas here, so one test can send several output
  // keys in a row.
  void finish(CaptureOutcome o) override { outcomes.push_back(std::move(o)); }
};

// An 800 × 600 display at (1920, 0) of the desktop, frozen as a 2× image, with one window.
struct Canvas : ::testing::Test {
  FakeHost host;
  QImage snapshot = [] {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) image.setPixelColor(x, y, Qt::red);  // the top-left corner
    }
    return image;
  }();
  // The initializer calls make, which uses host and snapshot. Members are built in declaration
  // order, so this one has to stay below both.
  std::unique_ptr<CaptureInteraction> canvas = make(CaptureLaunchMode::freeze);

  std::unique_ptr<CaptureInteraction> make(CaptureLaunchMode mode) {
    // The window is given in desktop coordinates: 2020 - 1920 = 100, so on the canvas it is (100,
    // 100, 300, 200).
    return std::make_unique<CaptureInteraction>(host, QRectF(1920, 0, 800, 600), snapshot, mode,
                                                std::vector<QRectF>{{2020, 100, 300, 200}}, std::nullopt);
  }
  // Sends a whole gesture: press, a stop halfway, the end point, release. With equal points it
  // serves as a click. Without a canvas argument it acts on the fixture's own.
  void drag(QPointF from, QPointF to, CaptureInteraction* c = nullptr) {
    c = c ? c : canvas.get();
    c->mouseDown(from, 1);
    c->mouseDragged((from + to) / 2);
    c->mouseDragged(to);
    c->mouseUp();
  }
  // Makes the selection by a real drag, so it obeys the same rules as the user's: at least 8 × 8
  // points, clipped to the display.
  void select(QRectF r) { drag(r.topLeft(), r.bottomRight()); }
  static CanvasKey key(QString text, bool command = false, bool shift = false) {
    CanvasKey k;
    k.text = std::move(text);
    k.command = command;
    k.shift = shift;
    return k;
  }
  static CanvasKey special(CanvasKey::Special s, bool shift = false) {
    CanvasKey k;
    k.special = s;
    k.shift = shift;
    return k;
  }
  // Null when there is no outcome yet or the latest one is of another kind. The pointer leads into
  // host.outcomes, so read it before the next event that may add one.
  template <typename T>
  const T* last() const {
    return host.outcomes.empty() ? nullptr : std::get_if<T>(&host.outcomes.back().value);
  }
};

TEST_F(Canvas, WindowRectanglesAreMovedIntoTheCanvasAndClipped) {
  // Windows and mouse come in desktop coordinates. Less the origin (100, 50), the first window is
  // (-50, -50, 200, 200), clipped to 150 × 150. The second starts at x = 500 on a 400-wide canvas
  // and is dropped.
  CaptureInteraction c(host, QRectF(100, 50, 400, 300), QImage(), CaptureLaunchMode::freeze,
                       {{50, 0, 200, 200}, {600, 0, 50, 50}, {150, 100, 10, 10}}, QPointF(160, 160));
  ASSERT_EQ(c.windowRects.size(), 2u);
  EXPECT_EQ(c.windowRects[0], QRectF(0, 0, 150, 150));
  EXPECT_EQ(c.windowRects[1], QRectF(50, 50, 10, 10));
  EXPECT_EQ(c.hoverMousePoint, QPointF(60, 110));
  EXPECT_EQ(c.hoverWindowRect, QRectF(0, 0, 150, 150));  // the front window under the mouse
}

TEST_F(Canvas, DragsThatAreTooSmallOrClicksSelectWhatLiesUnderThem) {
  struct Case {
    const char* name;
    QPointF from, to;
    std::optional<QRectF> selected;
  };
  // Both sides must reach 8 points. At 7 × 30 the drag counts as a click, and with no window below
  // it selects nothing.
  const Case cases[] = {
      {"7 x 30 over no window", {500, 400}, {507, 430}, std::nullopt},
      {"8 x 8 is enough", {500, 400}, {508, 408}, QRectF(500, 400, 8, 8)},
      {"click on a window", {150, 150}, {150, 150}, QRectF(100, 100, 300, 200)},
      {"click on the desktop", {600, 500}, {600, 500}, std::nullopt},
      {"drag beyond the display is clipped to it", {700, 500}, {900, 700}, QRectF(700, 500, 100, 100)},
  };
  for (const Case& c : cases) {
    auto fresh = make(CaptureLaunchMode::freeze);
    // The pointer moves to the start before the press, as a real one would, so the hover state is
    // up to date.
    fresh->mouseMoved(c.from);
    drag(c.from, c.to, fresh.get());
    EXPECT_EQ(fresh->selectionRect, c.selected) << c.name;
  }
}

TEST_F(Canvas, OcrAndTranslateFinishAsSoonAsARegionIsChosen) {
  auto ocr = make(CaptureLaunchMode::ocr);
  drag({10, 10}, {110, 60}, ocr.get());
  ASSERT_EQ(host.outcomes.size(), 1u);
  const auto* o = std::get_if<CaptureOutcome::Ocr>(&host.outcomes[0].value);
  ASSERT_TRUE(o);
  // The 100 × 50 point drag finishes without any further key, and its image has 200 × 100 pixels.
  EXPECT_EQ(o->image.size(), QSize(200, 100));  // device pixels of a 2x display

  auto translate = make(CaptureLaunchMode::translate);
  translate->mouseMoved({150, 150});
  drag({150, 150}, {150, 150}, translate.get());
  const auto* t = last<CaptureOutcome::Translate>();
  ASSERT_TRUE(t);
  // The click takes the window at canvas x = 100, reported as 100 + 1920 = 2020.
  EXPECT_EQ(t->rect, QRectF(2020, 100, 300, 200));  // global coordinates
}

TEST_F(Canvas, ResizeKeepsSixteenPointsAndTurnsOver) {
  select({100, 100, 200, 100});
  // The right handle dragged to 10 pt from the left edge: 16 pt remain.
  canvas->mouseDown({300, 150}, 1);
  canvas->mouseDragged({110, 150});
  EXPECT_EQ(canvas->selectionRect, QRectF(100, 100, 16, 100));
  // Past the left edge the rectangle turns over.
  canvas->mouseDragged({40, 150});
  // The left edge at x = 100 stays the anchor through the whole drag, so the pointer at 40 gives
  // 40 to 100, 60 wide.
  EXPECT_EQ(canvas->selectionRect, QRectF(40, 100, 60, 100));
  // Beyond the display it is clipped, never empty.
  canvas->mouseDragged({-500, 150});
  EXPECT_EQ(canvas->selectionRect, QRectF(0, 100, 100, 100));
  canvas->mouseUp();
  EXPECT_FALSE(canvas->activeResizeHandle);
}

TEST_F(Canvas, MovingAndArrowKeysStayOnTheDisplay) {
  select({100, 100, 200, 100});
  // A press in the middle of the selection moves it, whereas a press on an edge handle resizes it.
  canvas->mouseDown({200, 150}, 1);
  canvas->mouseDragged({-300, -300});
  canvas->mouseUp();
  // A move keeps the size and stops at the display's edge. It does not clip the rectangle as a
  // resize does.
  EXPECT_EQ(canvas->selectionRect, QRectF(0, 0, 200, 100));
  canvas->handleCanvasKey(special(CanvasKey::Special::left));
  canvas->handleCanvasKey(special(CanvasKey::Special::up));
  EXPECT_EQ(canvas->selectionRect, QRectF(0, 0, 200, 100));
  // With shift an arrow key moves 10 points, without it 1, hence (10, 1).
  canvas->handleCanvasKey(special(CanvasKey::Special::right, true));
  canvas->handleCanvasKey(special(CanvasKey::Special::down));
  EXPECT_EQ(canvas->selectionRect, QRectF(10, 1, 200, 100));
}

TEST_F(Canvas, AnnotationsAreKeptOnlyWhenTheyShowSomething) {
  select({100, 100, 400, 300});
  struct Case {
    CaptureTool tool;
    QPointF from, to;
    bool kept;
  };
  // Each tool has its own limit. A rectangle of 10 × 0 is kept because its outline still shows as
  // a line, while a redaction 100 wide but 1 high would hide nothing useful and is dropped.
  const Case cases[] = {
      {CaptureTool::rect, {200, 200}, {203, 202}, false},
      {CaptureTool::rect, {200, 200}, {210, 200}, true},
      {CaptureTool::redact, {200, 200}, {300, 201}, false},
      {CaptureTool::redact, {200, 200}, {300, 210}, true},
      {CaptureTool::pen, {200, 200}, {200.5, 200.5}, false},
      {CaptureTool::pen, {200, 200}, {230, 240}, true},
  };
  for (const Case& c : cases) {
    // Each tool comes twice in a row and its second mark is kept, so selectTool must leave an
    // active tool on. Pressing the tool's key again turns it off instead.
    canvas->selectTool(c.tool);
    const std::size_t before = canvas->annotations.size();
    // A marker entry in the redo list: a kept mark has to clear it, a dropped one must not.
    canvas->redoStack.push_back({});
    canvas->mouseDown(c.from, 1);
    canvas->mouseDragged(c.to);
    canvas->mouseUp();
    EXPECT_EQ(canvas->annotations.size(), before + (c.kept ? 1 : 0)) << int(c.tool);
    // A dropped mark leaves the redo list alone.
    EXPECT_EQ(canvas->redoStack.empty(), c.kept) << int(c.tool);
    canvas->redoStack.clear();
  }
}

TEST_F(Canvas, StepBadgesCountAgainAfterUndo) {
  select({100, 100, 400, 300});
  canvas->handleCanvasKey(key("7"));
  ASSERT_EQ(canvas->activeTool, CaptureTool::number);
  for (int i = 0; i < 3; ++i) canvas->mouseDown({150.0 + i * 40, 150}, 1);
  canvas->handleCanvasKey(key("z", true));
  // After undoing badge 3, two are left, so this one is numbered 3 again. As a new mark it also
  // empties the redo list.
  canvas->mouseDown({300, 300}, 1);
  ASSERT_EQ(canvas->annotations.size(), 3u);
  EXPECT_EQ(canvas->annotations.back().number, 3);
  EXPECT_TRUE(canvas->redoStack.empty());
  // Undo and redo on empty lists do nothing.
  canvas->handleCanvasKey(key("z", true, true));
  EXPECT_EQ(canvas->annotations.size(), 3u);
  // Two more undos than there are annotations. The extra ones must not fail or add entries to the
  // redo list.
  for (int i = 0; i < 5; ++i) canvas->handleCanvasKey(key("z", true));
  EXPECT_TRUE(canvas->annotations.empty());
  EXPECT_EQ(canvas->redoStack.size(), 3u);
}

TEST_F(Canvas, CtrlAKeepsTheAnnotations) {
  select({100, 100, 400, 300});
  canvas->handleCanvasKey(key("7"));
  canvas->mouseDown({150, 150}, 1);
  canvas->handleCanvasKey(key("a", true));
  EXPECT_EQ(canvas->selectionRect, QRectF(0, 0, 800, 600));
  EXPECT_EQ(canvas->annotations.size(), 1u);
}

TEST_F(Canvas, CapsLockSilencesLetterShortcutsOnly) {
  select({100, 100, 400, 300});
  CanvasKey digit = key("1");
  digit.capsLock = true;
  // The digit 1 is silenced like a letter. Arrow keys and command combinations go on working.
  canvas->handleCanvasKey(digit);
  EXPECT_EQ(canvas->activeTool, CaptureTool::none);
  CanvasKey arrow = special(CanvasKey::Special::right);
  arrow.capsLock = true;
  canvas->handleCanvasKey(arrow);
  EXPECT_EQ(canvas->selectionRect->x(), 101);
  CanvasKey copy = key("c", true);
  copy.capsLock = true;
  canvas->handleCanvasKey(copy);
  EXPECT_TRUE(last<CaptureOutcome::Copy>());
}

TEST_F(Canvas, RightClickStepsBackOneLevelAtATime) {
  select({100, 100, 400, 300});
  canvas->handleCanvasKey(key("7"));
  canvas->mouseDown({150, 150}, 1);
  canvas->handleCanvasKey(key("8"));
  canvas->mouseDown({200, 200}, 1);
  ASSERT_TRUE(canvas->inlineTextOpen);
  // Closing the field returns this text, and the right click must throw it away, so the badge
  // stays the only annotation.
  host.fieldText = "dropped";
  canvas->rightMouseDown();
  EXPECT_FALSE(canvas->inlineTextOpen);
  EXPECT_EQ(canvas->annotations.size(), 1u);
  EXPECT_EQ(canvas->activeTool, CaptureTool::text);
  canvas->rightMouseDown();
  EXPECT_EQ(canvas->activeTool, CaptureTool::none);
  // With no field and no tool left, the selection goes together with its annotations. Only the
  // next click, with nothing left to undo, cancels the capture.
  canvas->rightMouseDown();
  EXPECT_FALSE(canvas->selectionRect);
  EXPECT_TRUE(canvas->annotations.empty());
  EXPECT_TRUE(host.outcomes.empty());
  canvas->rightMouseDown();
  EXPECT_TRUE(last<CaptureOutcome::Cancelled>());
}

TEST_F(Canvas, TextIsCommittedTrimmedAndAnEmptiedTextIsDeleted) {
  select({100, 100, 400, 300});
  canvas->handleCanvasKey(key("8"));
  canvas->mouseDown({200, 200}, 1);
  ASSERT_TRUE(host.field);
  // The middle width: a 30 pt field that types in the label's own 17.76 pt.
  EXPECT_EQ(host.field->frame.height(), 30);
  EXPECT_DOUBLE_EQ(host.field->fontSize, textFontSize(annotationLineWidths[1]));
  host.fieldText = "  你好  ";
  canvas->textFieldCommand(true);
  ASSERT_EQ(canvas->annotations.size(), 1u);
  EXPECT_EQ(*canvas->annotations[0].text, "你好");
  // A double click on the label edits it; emptied, it goes.
  canvas->selectTool(CaptureTool::none);
  // Six points to the right of the start lies on the label. With no tool chosen, a double click
  // there edits the label rather than copying the capture.
  const QPointF onLabel = canvas->annotations[0].start + QPointF(6, 0);
  canvas->mouseDown(onLabel, 2);
  ASSERT_TRUE(canvas->inlineTextOpen);
  EXPECT_TRUE(host.field->selectAll);
  // Only spaces are left after typing, so trimming gives an empty text and the label is removed,
  // not kept blank.
  host.fieldText = "   ";
  canvas->textFieldCommand(true);
  EXPECT_TRUE(canvas->annotations.empty());
}

TEST_F(Canvas, ClickOutsideKeepsAnnotationsAndExplains) {
  select({100, 100, 200, 100});
  canvas->handleCanvasKey(key("1"));
  canvas->mouseDown({150, 150}, 1);
  canvas->mouseDragged({180, 180});
  canvas->mouseUp();
  // This press is outside the selection, where starting a new one would lose the annotation. The
  // selection stays, the tool is put down and a banner is shown.
  canvas->mouseDown({600, 500}, 1);
  EXPECT_EQ(canvas->selectionRect, QRectF(100, 100, 200, 100));
  EXPECT_EQ(canvas->annotations.size(), 1u);
  EXPECT_EQ(canvas->activeTool, CaptureTool::none);
  ASSERT_TRUE(host.banner);
}

TEST_F(Canvas, DoubleClickCopiesOnlyWithoutATool) {
  select({100, 100, 200, 100});
  canvas->handleCanvasKey(key("1"));
  // With the rectangle tool on, the second click of a pair begins a mark as a single click would.
  canvas->mouseDown({150, 150}, 2);
  EXPECT_TRUE(host.outcomes.empty());
  EXPECT_TRUE(canvas->activeAnnotation);
  canvas->mouseUp();
  // The same key again turns the tool off, so the next double click copies.
  canvas->handleCanvasKey(key("1"));
  canvas->mouseDown({150, 150}, 2);
  const auto* copy = last<CaptureOutcome::Copy>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->image.size(), QSize(400, 200));
}

TEST_F(Canvas, OutputKeysRenderTheSelection) {
  select({10, 20, 100, 50});
  canvas->handleCanvasKey(key("p"));
  const auto* pin = last<CaptureOutcome::Pin>();
  ASSERT_TRUE(pin);
  // The pin rectangle is in desktop coordinates, 10 + 1920 = 1930, while the image is in device
  // pixels.
  EXPECT_EQ(pin->rect, QRectF(1930, 20, 100, 50));
  EXPECT_EQ(pin->image.size(), QSize(200, 100));
  canvas->handleCanvasKey(key("s", true));
  EXPECT_TRUE(last<CaptureOutcome::Save>());
  canvas->handleCanvasKey(special(CanvasKey::Special::keypadEnter));
  EXPECT_TRUE(last<CaptureOutcome::Copy>());
  canvas->handleCanvasKey(special(CanvasKey::Special::escape));
  EXPECT_TRUE(last<CaptureOutcome::Cancelled>());
}

TEST_F(Canvas, TinySelectionsRenderNothing) {
  // Set directly, because a drag cannot leave a selection under 8 points wide.
  canvas->selectionRect = QRectF(10, 10, 3, 100);
  canvas->handleCanvasKey(key("c", true));
  EXPECT_TRUE(host.outcomes.empty());
}

TEST_F(Canvas, ColourCopyNamesThePixelUnderTheMouse) {
  // The point (5, 5) is pixel (10, 10) at 2×, inside the red corner of 20 × 20 pixels.
  canvas->mouseMoved({5, 5});
  canvas->handleCanvasKey(key("c"));
  EXPECT_EQ(host.copied, "#FF0000");
  // Shift switches from the hex form to the rgb form. No selection exists yet, so the key copies a
  // colour and finishes nothing.
  canvas->handleCanvasKey(key("c", false, true));
  EXPECT_EQ(host.copied, "rgb(255, 0, 0)");
  EXPECT_TRUE(host.outcomes.empty());
}

TEST_F(Canvas, HoverOverTheSameWindowRepaintsOnlyTheLoupe) {
  canvas->mouseMoved({150, 150});
  const int redraws = host.redraws;
  host.areas.clear();
  // The first move entered the window and this one stays within it, so the highlight is unchanged.
  // The last area repainted starts 15 points right of and below the pointer: 160 + 15 = 175.
  canvas->mouseMoved({160, 160});
  EXPECT_EQ(host.redraws, redraws);
  ASSERT_EQ(host.areas.size(), 2u);
  EXPECT_EQ(host.areas[1], QRectF(175, 175, 138, 146));
}

TEST_F(Canvas, MouseMovesWhileDrawingOrDraggingRepaintOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QPointF from;
  };
  // The lambdas reach canvas through the fixture, so each prepares the canvas made in its own
  // round. The point (300, 250) is the middle of the selection and (500, 400) its bottom-right
  // corner.
  const Case cases[] = {
      {"dragging a selection out", [] {}, {100, 100}},
      {"an arrow", [&] { canvas->handleCanvasKey(key("3")); }, {200, 200}},
      {"a pen stroke", [&] { canvas->handleCanvasKey(key("4")); }, {200, 200}},
      {"a mosaic", [&] { canvas->handleCanvasKey(key("6")); }, {200, 200}},
      {"moving the selection", [] {}, {300, 250}},
      {"the bottom-right handle", [] {}, {500, 400}},
  };
  for (const Case& c : cases) {
    canvas = make(CaptureLaunchMode::freeze);
    // The first case draws the selection itself, so it has to start without one.
    if (std::string(c.name) != "dragging a selection out") select({100, 100, 400, 300});
    c.prepare();
    canvas->mouseDown(c.from, 1);
    // Counted after the press, which may repaint everything. Only the ten moves that follow are
    // held to partial repaints.
    const int redraws = host.redraws;
    host.areas.clear();
    for (int i = 1; i <= 10; ++i) canvas->mouseDragged(c.from + QPointF(i * 7, i * 5));
    EXPECT_EQ(host.redraws, redraws) << c.name;
    EXPECT_FALSE(host.areas.empty()) << c.name;
    canvas->mouseUp();
  }
}

}  // namespace
}  // namespace quorvane
