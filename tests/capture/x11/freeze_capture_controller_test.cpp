// The capture controller on a real X server of the test's own: two 1280 x 800 monitors under
// openbox, Qt on xcb, other programs' windows and grabs.
#include "Quorvane/capture/freeze_capture_controller.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <deque>
#include <optional>
#include <variant>

#include "Quorvane/capture/capture_canvas_view.h"
#include "Quorvane/capture/capture_image_output.h"
#include "Quorvane/capture/pinned_image_panel.h"
#include "Quorvane/ui/toast_hud.h"
#include "platform/x11/x11_windows.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/x_session.h"

namespace quorvane {
namespace {

using testing::waitUntil;
using Outcome = std::optional<CaptureOutcome>;

// Another client's hold on the keyboard, as an open menu of another program has it.
class KeyboardHolder {
 public:
  // A connection of its own makes this a different client from Qt's, and so a rival for the grab.
  // Waiting for the reply means the keyboard is already held, or refused, when the constructor
  // returns.
  KeyboardHolder() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto* reply = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    held_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
  }
  // The X server drops a client's grabs when its connection closes, so a test that ends without
  // letGo() still frees the keyboard for the next one.
  ~KeyboardHolder() { xcb_disconnect(c_); }
  bool held() const { return held_; }
  void letGo() {
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    // An ungrab has no reply and may wait in xcb's output buffer. Asking for the input focus and
    // waiting for the answer sends it and proves the server has handled it.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t* c_;
  bool held_ = false;
};

QKeyEvent key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  return QKeyEvent(QEvent::KeyPress, k, modifiers, text);
}

template <typename T>
bool is(const Outcome& o) {
  // An empty outcome is a capture that has not ended, and matches no type.
  return o && std::holds_alternative<T>(o->value);
}

// The controller is one shared object that outlives each test, so whatever a test changes in it
// has to be put back by SetUp and TearDown.
struct Controller : ::testing::Test {
  testing::IsolatedEnvironment env;
  testing::Openbox openbox;
  FreezeCaptureController& controller = FreezeCaptureController::shared();
  std::unique_ptr<x11::WindowSystem> windows = x11::connectWindowSystem();

  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_TRUE(openbox.running());
    // A test may have shortened the waits or put in its own display reader; both go back to their
    // defaults before the next capture.
    controller.patience = {};
    controller.setDisplayReader(nullptr);
  }
  void TearDown() override {
    // Ends a capture the test left running, or one that a failed assertion cut short. Its callback
    // still writes into outcomes, which is destroyed after TearDown.
    controller.finishCapture({CaptureOutcome::Cancelled{}});
    controller.setDisplayReader(nullptr);
    controller.patience = {};
    testing::spinEventLoop(50);
  }

  // Where each capture's outcome lands; kept for the whole test, since the last capture may
  // only end in TearDown.
  std::deque<Outcome> outcomes;
  // Appending to a deque leaves references to its earlier elements valid, so the callback and the
  // test can both keep theirs while further captures begin. A vector could move the elements away
  // under them.
  Outcome& begin(CaptureTrigger trigger = CaptureTrigger::direct) {
    Outcome& into = outcomes.emplace_back();
    controller.startCapture(CaptureLaunchMode::freeze, [&into](CaptureOutcome o) { into = std::move(o); }, trigger);
    return into;
  }
  // Starts a capture and waits until it holds the keyboard and pointer.
  Outcome& start() {
    Outcome& into = begin();
    // An ASSERT needs a function that returns void, so a capture without input is recorded here
    // and the test goes on.
    EXPECT_TRUE(waitUntil([&] { return controller.holdsInput(); }, 5000));
    return into;
  }
  std::optional<x11::WindowID> active() { return windows->activeWindow(); }
};

TEST_F(Controller, AStartWhileACaptureIsUpCancelsTheFirstAndFreezesAgain) {
  Outcome& first = start();
  EXPECT_EQ(controller.panels.size(), 2u);
  Outcome& second = start();
  // The second start ended the first capture through its own callback. The second is still open,
  // and there are two panels, not four: the first pair is gone.
  EXPECT_TRUE(is<CaptureOutcome::Cancelled>(first));
  EXPECT_FALSE(second);
  EXPECT_EQ(controller.panels.size(), 2u);
  controller.routeKeyDown(key(Qt::Key_Escape));
  EXPECT_TRUE(is<CaptureOutcome::Cancelled>(second));
  EXPECT_TRUE(controller.panels.empty());
}

TEST_F(Controller, ADisplayThatCannotBeReadGetsNoPanelAndTheOtherWorks) {
  // Stands in for reading the screen: the second display fails, the first is one flat colour that
  // can be recognised in the copied image.
  controller.setDisplayReader([](const CaptureDisplay& d) -> std::expected<QImage, DisplayReadFailure> {
    if (d.index == 1) return std::unexpected(DisplayReadFailure::unreadable);
    QImage image(d.width, d.height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
  });
  Outcome& outcome = start();
  ASSERT_EQ(controller.panels.size(), 1u);
  // Panels are held for the displays that could be read, so a position in this list need not be
  // the display's index.
  EXPECT_EQ(controller.panels[0]->geometry(), QGuiApplication::screens()[0]->geometry());
  controller.routeKeyDown(key(Qt::Key_A, Qt::ControlModifier, "a"));
  // Ctrl+A selects the whole display and Return copies it, hence an image of the full 1280 × 800.
  controller.routeKeyDown(key(Qt::Key_Return, Qt::NoModifier, "\r"));
  ASSERT_TRUE(is<CaptureOutcome::Copy>(outcome));
  const QImage& image = std::get<CaptureOutcome::Copy>(outcome->value).image;
  EXPECT_EQ(image.size(), QSize(1280, 800));
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::darkCyan));
}

TEST_F(Controller, TheSnapshotOfARealDisplayIsOpaque) {
  Outcome& outcome = start();
  controller.routeKeyDown(key(Qt::Key_A, Qt::ControlModifier, "a"));
  controller.routeKeyDown(key(Qt::Key_Return, Qt::NoModifier, "\r"));
  ASSERT_TRUE(is<CaptureOutcome::Copy>(outcome));
  const QImage& image = std::get<CaptureOutcome::Copy>(outcome->value).image;
  // The X server leaves the fourth byte of each pixel 0; what leaves the capture is opaque.
  for (int y = 0; y < image.height(); y += 13) {
    for (int x = 0; x < image.width(); x += 13) ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << "," << y;
  }
  // The alpha is checked again after a round trip through PNG, the form in which the image is
  // passed on.
  auto png = pngData(image);
  ASSERT_TRUE(png);
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(*png, "PNG"));
  EXPECT_EQ(qAlpha(decoded.pixel(640, 400)), 255);
  // Pinned, it paints opaque pixels onto its see-through window.
  PinnedImagePanel pin(image.copy(0, 0, 200, 100), QRectF(100, 100, 200, 100), {}, {});
  // grab() paints the widget into a pixmap without showing it, so the alpha is what the panel
  // itself paints.
  const QImage painted = pin.grab().toImage();
  EXPECT_EQ(qAlpha(painted.pixel(100, 50)), 255);
}

TEST_F(Controller, ThePreviousWindowIsActivatedAgainAfterCopyPinAndCancelOnly) {
  testing::TestWindow previous({"--geometry", "500x400+100+100"});
  // At x = 1400 it lies on the second monitor, apart from the first window.
  testing::TestWindow other({"--geometry", "500x400+1400+100"});
  const QImage image(10, 10, QImage::Format_RGB32);
  struct Case {
    const char* name;
    CaptureOutcome outcome;
    bool back;
  };
  const Case cases[] = {
      {"copy", {CaptureOutcome::Copy{image}}, true},
      {"pin", {CaptureOutcome::Pin{image, QRectF(0, 0, 10, 10)}}, true},
      {"cancelled", {CaptureOutcome::Cancelled{}}, true},
      {"save", {CaptureOutcome::Save{image}}, false},
      {"ocr", {CaptureOutcome::Ocr{image}}, false},
      {"translate", {CaptureOutcome::Translate{image, QRectF(0, 0, 10, 10)}}, false},
      {"ai", {CaptureOutcome::AiExplain{image}}, false},
  };
  for (const Case& c : cases) {
    // Each case begins with this window active, since the window that is active when the capture
    // starts is the one to return to.
    ASSERT_TRUE(windows->activate(previous.id()));
    ASSERT_TRUE(waitUntil([&] { return active() == previous.id(); }, 5000)) << c.name;
    start();
    // Another window took the focus while the capture ran.
    ASSERT_TRUE(windows->activate(other.id()));
    ASSERT_TRUE(waitUntil([&] { return active() == other.id(); }, 5000)) << c.name;
    // The outcome is handed in directly, so no selection or key is needed to reach each kind.
    controller.finishCapture(c.outcome);
    // A fixed wait, because for four of the cases the right result is that nothing changes, and a
    // wrong activation needs time to show.
    testing::spinEventLoop(300);
    EXPECT_EQ(active(), c.back ? previous.id() : other.id()) << c.name;
  }
}

TEST_F(Controller, KeysGoToTheCanvasUnderTheMouseUntilOneHoldsASelection) {
  const QRect second = QGuiApplication::screens()[1]->geometry();
  QCursor::setPos(second.center());
  // The pointer moves through the X server, so its new place has to be seen before the capture
  // starts.
  ASSERT_TRUE(waitUntil([&] { return second.contains(QCursor::pos()); }));
  start();
  const auto canvases = controller.canvases();
  ASSERT_EQ(canvases.size(), 2u);
  // Under the mouse: the second display's canvas.
  controller.routeKeyDown(key(Qt::Key_A, Qt::ControlModifier, "a"));
  EXPECT_FALSE(canvases[0]->interaction().selectionRect);
  ASSERT_TRUE(canvases[1]->interaction().selectionRect);
  // From now on the canvas with the selection, wherever the mouse is.
  canvases[1]->interaction().selectionRect = QRectF(100, 100, 200, 100);
  QCursor::setPos(QGuiApplication::screens()[0]->geometry().center());
  ASSERT_TRUE(waitUntil([&] { return !second.contains(QCursor::pos()); }));
  // The mouse is over the first display by now, but the second canvas has the selection and gets
  // the key. Shift+Right moves it by 10, from x = 100 to 110.
  controller.routeKeyDown(key(Qt::Key_Right, Qt::ShiftModifier));
  EXPECT_EQ(canvases[1]->interaction().selectionRect, QRectF(110, 100, 200, 100));
  EXPECT_FALSE(canvases[0]->interaction().selectionRect);
}

TEST_F(Controller, ClickToWindowOffersOrdinaryWindowsOursIncludedButNoFloatingPanels) {
  testing::TestWindow theirs({"--geometry", "400x300+1500+200"});
  QWidget ours;
  ours.setWindowTitle(QStringLiteral("Ours"));
  ours.setGeometry(200, 150, 300, 200);
  ours.show();
  PinnedImagePanel pinned(QImage(120, 90, QImage::Format_RGB32), QRectF(700, 400, 120, 90), {}, {});
  pinned.present();
  // The capture can offer only windows the X server already lists, so all three must be there
  // before it starts. Without the pinned one the last check would pass for the wrong reason.
  ASSERT_TRUE(waitUntil([&] {
    int seen = 0;
    for (const auto& w : windows->windows()) seen += w.id == theirs.id() || w.id == ours.winId() || w.id == pinned.winId();
    return seen == 3;
  }, 5000));
  start();
  const auto canvases = controller.canvases();
  ASSERT_EQ(canvases.size(), 2u);
  const auto has = [](CaptureCanvasView* c, QPointF inside) {
    for (const QRectF& r : c->interaction().windowRects) {
      if (r.contains(inside)) return true;
    }
    return false;
  };
  // Window rectangles are in the canvas's own coordinates, so the second monitor's offset of 1280
  // comes off: (1600, 300) on the desktop is (320, 300) here.
  EXPECT_TRUE(has(canvases[1], QPointF(1600, 300) - QPointF(1280, 0)));  // another program's window
  EXPECT_TRUE(has(canvases[0], QPointF(350, 250)));                       // our own window
  EXPECT_FALSE(has(canvases[0], QPointF(760, 445)));                      // a pinned image floats
}

TEST_F(Controller, AnotherProgramsKeyboardGrabIsWaitedForAndNothingActsMeanwhile) {
  KeyboardHolder holder;
  ASSERT_TRUE(holder.held());
  // begin() and not start(), which would expect the input to be held. The panels are up as soon as
  // it returns, as a direct capture freezes at once.
  Outcome& outcome = begin();
  // Frozen and on screen, the capture waits for the keyboard.
  EXPECT_EQ(controller.panels.size(), 2u);
  testing::spinEventLoop(200);
  EXPECT_FALSE(controller.holdsInput());
  // Escape is ignored while the capture lacks the keyboard, so the outcome stays empty; the same
  // key ends it once the grab has succeeded.
  controller.routeKeyDown(key(Qt::Key_Escape));
  EXPECT_FALSE(outcome);
  holder.letGo();
  ASSERT_TRUE(waitUntil([&] { return controller.holdsInput(); }, 2000));
  controller.routeKeyDown(key(Qt::Key_Escape));
  EXPECT_TRUE(is<CaptureOutcome::Cancelled>(outcome));
}

TEST_F(Controller, AGrabNeverLetGoEndsTheCaptureWithANotice) {
  KeyboardHolder holder;
  ASSERT_TRUE(holder.held());
  // Set before the capture begins, and well below the 3 seconds waited for the outcome. The holder
  // keeps its grab throughout, so the capture can end only by giving up.
  controller.patience.grabGiveUp = std::chrono::milliseconds(400);
  Outcome& outcome = begin();
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 3000));
  EXPECT_TRUE(is<CaptureOutcome::Cancelled>(outcome));
  EXPECT_TRUE(controller.panels.empty());
  ASSERT_TRUE(ToastHUD::shared().panel());
  EXPECT_EQ(ToastHUD::shared().panel()->titleText(), "Could Not Start Capture");
}

TEST_F(Controller, ACaptureAskedFromAMenuStartsOnceTheMenuIsGone) {
  QMenu menu;
  for (int i = 0; i < 8; ++i) menu.addAction(QStringLiteral("Item %1").arg(i));
  menu.popup(QPoint(300, 200));
  ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
  testing::spinEventLoop(100);
  const QRect where = menu.geometry();
  // The menu paints itself here, which gives its face without reading the screen. Subtracting the
  // top left corner turns the desktop position into one inside the menu.
  const QColor menuFace = menu.grab().toImage().pixelColor(where.center() - where.topLeft());
  begin(CaptureTrigger::menu);
  testing::spinEventLoop(100);
  EXPECT_TRUE(controller.panels.empty()) << "frozen with the menu still open";
  // Already active without a panel: the request has been accepted and is waiting for the menu to
  // go.
  EXPECT_TRUE(controller.isActive());
  menu.hide();
  ASSERT_TRUE(waitUntil([&] { return !controller.panels.empty(); }, 1000));
  // The menu opened on the first monitor, which starts at the desktop's origin, so desktop
  // positions serve as positions in this snapshot.
  const QImage snapshot = controller.canvases()[0]->interaction().snapshot;
  // Where the menu was, the frozen picture holds what lay below it, not the menu's face.
  EXPECT_NE(snapshot.pixelColor(where.center()), menuFace);

  // A menu that stays open is frozen with the rest, once the wait is over.
  controller.finishCapture({CaptureOutcome::Cancelled{}});
  testing::spinEventLoop(300);  // the overlays leave, and the focus with them
  menu.popup(QPoint(300, 200));
  ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
  testing::spinEventLoop(100);
  begin(CaptureTrigger::menu);
  // Nothing hides the menu this time, so the panels can come only from the wait running out. That
  // wait must outlast the 100 ms checked above and still end within this second.
  ASSERT_TRUE(waitUntil([&] { return !controller.panels.empty(); }, 1000));
  // The menu opened at the same point with the same items, so the place measured the first time
  // still holds.
  EXPECT_EQ(controller.canvases()[0]->interaction().snapshot.pixelColor(where.center()), menuFace);
  menu.hide();
}

}  // namespace
}  // namespace quorvane
