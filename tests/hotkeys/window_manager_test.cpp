/*
 * Runs the window manager's actions on real windows in a two-monitor X11 desktop and reads the
 * resulting frames back from the server. The fixture supplies the dependencies as callbacks, so a
 * test can swap the window system for a wrapper that closes a window or hides the focus at the
 * wrong moment. Windows opened later lie on top, and this stacking decides which slot each one
 * gets. Outcomes without a frame to check are seen through the toast's texts and a count of beeps.
 */
#include "Quorvane/hotkeys/window_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "Quorvane/ui/toast_hud.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/x_session.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using A = WindowArrangeAction;
using testing::TestWindow;
using x11::Rect;

// With gap 4 on two 1280 x 800 monitors side by side.
const Rect kLeftHalf{4, 4, 634, 792};
// 1280 less two outer gaps and the middle one is 1268, so a half is 634 wide and the right one
// starts at 4 + 634 + 4 = 642.
const Rect kRightHalf{642, 4, 634, 792};
const Rect kTopRight{642, 4, 634, 394};
// The height of 792 less one gap splits into two rows of 394, the lower one starting at 4 + 394 +
// 4 = 402.
const Rect kBottomRight{642, 402, 634, 394};
// The second monitor starts at x = 1280, so its left half is the first one's moved by that much.
const Rect kSecondLeftHalf{1284, 4, 634, 792};

// Closes one window just before the window manager is asked to move it: the window that
// vanishes between being listed and being placed.
class ClosingBeforeMove final : public x11::WindowSystem {
 public:
  // Takes over the real window system but just points to the doomed windows, which belong to the
  // test and must outlive the wrapper.
  ClosingBeforeMove(std::unique_ptr<x11::WindowSystem> real, std::map<x11::WindowID, TestWindow*> doomed)
      : real_(std::move(real)), doomed_(std::move(doomed)) {}
  bool hasEWMHWindowManager() override { return real_->hasEWMHWindowManager(); }
  std::vector<x11::Monitor> monitors() override { return real_->monitors(); }
  std::optional<x11::WindowID> activeWindow() override { return real_->activeWindow(); }
  std::vector<x11::WindowInfo> windows() override { return real_->windows(); }
  std::expected<x11::WindowInfo, x11::X11Error> window(x11::WindowID id) override {
    return real_->window(id);
  }
  std::expected<Rect, x11::X11Error> frame(x11::WindowID id) override { return real_->frame(id); }
  std::expected<Rect, x11::X11Error> setFrame(x11::WindowID id, Rect frame,
                                              std::chrono::milliseconds timeout) override {
    if (auto found = doomed_.find(id); found != doomed_.end()) {
      found->second->close();
      // Closing takes effect some time later, so this waits until the server no longer knows the
      // window. Otherwise the move below could still succeed.
      testing::waitFor([&] { return !real_->frame(id); });
    }
    // The call is passed on for a closed window too, so the manager meets the real error and not
    // an invented one.
    return real_->setFrame(id, frame, timeout);
  }
  std::expected<void, x11::X11Error> activate(x11::WindowID id) override {
    return real_->activate(id);
  }

 private:
  std::unique_ptr<x11::WindowSystem> real_;
  std::map<x11::WindowID, TestWindow*> doomed_;
};

// While a desktop menu is open there is no active window, whatever the window manager does
// meanwhile.
class MenuHoldsTheFocus final : public x11::WindowSystem {
 public:
  explicit MenuHoldsTheFocus(std::unique_ptr<x11::WindowSystem> real) : real_(std::move(real)) {}
  bool hasEWMHWindowManager() override { return real_->hasEWMHWindowManager(); }
  std::vector<x11::Monitor> monitors() override { return real_->monitors(); }
  // The one answer that differs; the rest is forwarded, so windows can still be listed and moved.
  std::optional<x11::WindowID> activeWindow() override { return std::nullopt; }
  std::vector<x11::WindowInfo> windows() override { return real_->windows(); }
  std::expected<x11::WindowInfo, x11::X11Error> window(x11::WindowID id) override { return real_->window(id); }
  std::expected<Rect, x11::X11Error> frame(x11::WindowID id) override { return real_->frame(id); }
  std::expected<Rect, x11::X11Error> setFrame(x11::WindowID id, Rect frame, std::chrono::milliseconds timeout) override {
    return real_->setFrame(id, frame, timeout);
  }
  std::expected<void, x11::X11Error> activate(x11::WindowID id) override { return real_->activate(id); }

 private:
  std::unique_ptr<x11::WindowSystem> real_;
};

class Tiling : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ready());
    auto opened = x11::Connection::open();
    ASSERT_TRUE(opened);
    connection = std::move(*opened);
    // Built on the connection and declared after it in the fixture, so it is destroyed first.
    windows = x11::windowSystem(*connection);
  }

  // The callbacks read the fixture's members when they are called, not when this runs, so a test
  // can still change a switch or the doomed windows afterwards.
  WindowManager::Dependencies dependencies() {
    return {
        .connection = [this] { return withWindowManager ? connection.get() : nullptr; },
        .windowSystem =
            [this](x11::Connection& c) -> std::unique_ptr<x11::WindowSystem> {
          // The wrapper comes in only when a test has named windows to close.
          if (doomed.empty()) return x11::windowSystem(c);
          return std::make_unique<ClosingBeforeMove>(x11::windowSystem(c), doomed);
        },
        .preferences = [this] { return prefs; },
        .toast = &toast,
        .undoShortcut = [this] { return undoShortcut; },
        .beep = [this] { ++beeps; },
        .answerTimeout = 2s,
    };
  }

  // A window that is gone gives an empty rectangle, so a comparison fails with a readable message
  // instead of crashing.
  Rect frameOf(const TestWindow& w) { return windows->frame(w.id()).value_or(Rect{}); }
  void focus(const TestWindow& w) {
    ASSERT_TRUE(windows->activate(w.id()));
    // Activation is a request to the desktop's window manager. Going on before it has been carried
    // out would let the test run with the old active window.
    ASSERT_TRUE(testing::waitFor([&] { return windows->activeWindow() == w.id(); }));
  }
  std::string toastTitle() { return toast.panel() ? toast.panel()->titleText().toStdString() : ""; }
  std::string toastSubtitle() {
    // No panel reads as an empty text, the same as a toast without a subtitle.
    return toast.panel() ? toast.panel()->shownSubtitle().toStdString() : "";
  }

  testing::IsolatedEnvironment env;
  testing::TwoMonitorDesktop desktop;
  std::unique_ptr<x11::Connection> connection;
  std::unique_ptr<x11::WindowSystem> windows;
  testing::FakeScheduler clock;
  // Its time comes from the fake clock, which no test here moves forward, so a toast can't expire
  // before it is checked.
  ToastHUD toast{{.scheduler = &clock, .noticesEnabled = [] { return true; },
                  .reduceMotion = [] { return true; }}};
  QuorvanePreferences prefs;
  // The text shown in the undo hint; empty stands for no registered undo shortcut.
  std::optional<std::string> undoShortcut = "Ctrl+Alt+Z";
  bool withWindowManager = true;
  std::map<x11::WindowID, TestWindow*> doomed;
  int beeps = 0;
};

// GNOME Shell's tray menu sets no active window while it is open. The window the user was in
// as the menu opened is the one arranged, once; with no window remembered there is nothing to
// arrange.
TEST_F(Tiling, AMenuThatTookTheFocusLeavesTheWindowTheUserWasIn) {
  TestWindow w({"--geometry", "400x300+300+200"});
  auto deps = dependencies();
  deps.activeOrJustBefore = [this] {
    return connection->attached<x11::ActiveWindowHistory>().activeOrJustBefore(1500ms);
  };
  deps.windowSystem = [](x11::Connection& c) -> std::unique_ptr<x11::WindowSystem> {
    return std::make_unique<MenuHoldsTheFocus>(x11::windowSystem(c));
  };
  // Asked for before the focus changes, so that the history is there to see the window become
  // active.
  connection->attached<x11::ActiveWindowHistory>();
  WindowManager manager(deps);
  focus(w);
  // The history learns of the focus from this connection's events, so they must be read before the
  // property is overwritten.
  connection->processEvents();
  // The menu takes the focus as it opens.
  const std::uint32_t none = XCB_WINDOW_NONE;
  // Does what the menu would do: sets the root window's active window to none.
  xcb_change_property(connection->raw(), XCB_PROP_MODE_REPLACE, connection->root(),
                      connection->atom(x11::Atom::_NET_ACTIVE_WINDOW), XCB_ATOM_WINDOW, 32, 1, &none);
  // XCB buffers requests; without the flush the change might not reach the server yet.
  connection->flush();
  // Comes before the action, as when the menu opens and an entry is chosen afterwards. It stores
  // the window that was active within the last 1500 ms.
  manager.rememberActiveWindow();
  manager.perform(A::leftHalf);
  EXPECT_EQ(frameOf(w), kLeftHalf);
  EXPECT_EQ(beeps, 0);

  // The remembered window is used up and none is active, so this beeps and leaves the window in
  // the left half.
  manager.perform(A::rightHalf);
  EXPECT_EQ(beeps, 1) << "the remembered window served one arrangement";
  EXPECT_EQ(frameOf(w), kLeftHalf);
}

TEST_F(Tiling, TwoWindowsSplitLeftAndRightThenUndo) {
  TestWindow back({"--geometry", "400x300+300+200"});
  TestWindow front({"--geometry", "300x250+100+100"});
  // Taken before any action, as the frames the undo has to bring back exactly.
  const Rect backBefore = frameOf(back), frontBefore = frameOf(front);
  WindowManager manager(dependencies());

  manager.perform(A::tileHorizontal);
  // The topmost window gets the first slot, the one behind it the second.
  EXPECT_EQ(frameOf(front), kLeftHalf);
  EXPECT_EQ(frameOf(back), kRightHalf);
  EXPECT_EQ(toastTitle(), "Arranged 2 Window(s)");
  EXPECT_EQ(toastSubtitle(), "Press Ctrl+Alt+Z to undo");

  manager.perform(A::undo);
  EXPECT_EQ(frameOf(front), frontBefore);
  EXPECT_EQ(frameOf(back), backBefore);
  EXPECT_EQ(toastTitle(), "Restored Window Layout");
  // The first undo used up the saved layout. The second one says so in a toast, without a beep.
  manager.perform(A::undo);
  EXPECT_EQ(toastTitle(), "Nothing to Undo");
  EXPECT_EQ(beeps, 0);
}

TEST_F(Tiling, SmartTilingPutsFilesFullHeightOnTheLeftAndUndoSkipsAClosedWindow) {
  TestWindow files({"--class", "org.gnome.Nautilus,org.gnome.Nautilus", "--geometry", "400x300+50+50"});
  TestWindow middle({"--geometry", "400x300+200+150"});
  TestWindow top({"--geometry", "400x300+350+250"});
  // Makes sure of the order: this window is in front, then middle, with the file manager at the
  // back.
  focus(top);
  const Rect topBefore = frameOf(top), filesBefore = frameOf(files);
  undoShortcut.reset();
  WindowManager manager(dependencies());

  manager.perform(A::tileSmart);
  // The file manager gets the tall slot although it lies at the back. The others fill the right
  // column from front to back.
  EXPECT_EQ(frameOf(files), kLeftHalf);
  EXPECT_EQ(frameOf(top), kTopRight);
  EXPECT_EQ(frameOf(middle), kBottomRight);
  EXPECT_EQ(toastTitle(), "Arranged 3 Window(s)");
  EXPECT_EQ(toastSubtitle(), "");  // no undo shortcut registered

  // Closed between tiling and undo. Its saved frame can't be restored, and that must not keep the
  // other two from going back.
  middle.close();
  manager.perform(A::undo);
  EXPECT_EQ(frameOf(top), topBefore);
  EXPECT_EQ(frameOf(files), filesBefore);
  EXPECT_EQ(toastTitle(), "Restored Window Layout");
}

TEST_F(Tiling, AWindowThatVanishesBeforeItsMoveIsSkipped) {
  TestWindow back({"--geometry", "400x300+300+200"});
  TestWindow front({"--geometry", "300x250+100+100"});
  doomed = {{front.id(), &front}};
  WindowManager manager(dependencies());
  manager.perform(A::tileHorizontal);
  // The second window keeps the second slot and doesn't move up into the free one. The toast
  // counts the windows chosen for tiling, so it still says 2.
  EXPECT_EQ(frameOf(back), kRightHalf);
  EXPECT_EQ(toastTitle(), "Arranged 2 Window(s)");
}

TEST_F(Tiling, AFirstWindowWiderThanItsSlotPushesTheSecondAside) {
  TestWindow back({"--geometry", "400x300+300+200"});
  TestWindow wide({"--min", "800x200", "--geometry", "800x300+100+100"});
  WindowManager manager(dependencies());
  manager.perform(A::tileHorizontal);
  const Rect first = frameOf(wide);
  // Makes sure the window really refused the narrower width; without that the rest would prove
  // nothing.
  ASSERT_GT(first.width, kLeftHalf.width);
  const int x = first.x + first.width + 4;
  // The second window starts one gap after the real edge of the first and reaches to 1276, the
  // right edge less the gap, but is at least 200 wide. With the first at x = 4 and 800 wide, that
  // is x = 808 and a width of 468.
  EXPECT_EQ(frameOf(back), (Rect{x, 4, std::max(1276 - x, 200), 792}));
}

TEST_F(Tiling, SingleWindowLayouts) {
  TestWindow window({"--geometry", "400x300+100+100"});
  WindowManager manager(dependencies());
  manager.perform(A::leftHalf);
  EXPECT_EQ(frameOf(window), kLeftHalf);
  // Right Half from the left half stays on this display; pressed again it hops right.
  manager.perform(A::rightHalf);
  EXPECT_EQ(frameOf(window), kRightHalf);
  // The window now sits in the right half, so the same action takes it to the facing half of the
  // next monitor.
  manager.perform(A::rightHalf);
  EXPECT_EQ(frameOf(window), kSecondLeftHalf);
  manager.perform(A::nextDisplay);  // the last display is followed by the first
  EXPECT_EQ(frameOf(window), kLeftHalf);
  manager.perform(A::center);
  // The size is 72% of 1272 by 78% of 792, rounded to 916 x 618; centring gives x = (1280 - 916) /
  // 2 = 182 and y = 91.
  EXPECT_EQ(frameOf(window), (Rect{182, 91, 916, 618}));
  // One undo step: back to where the last action found it.
  manager.perform(A::undo);
  EXPECT_EQ(frameOf(window), kLeftHalf);
  // Single-window layouts don't announce an arrangement; that toast belongs to tiling.
  EXPECT_FALSE(toast.panel() && toastTitle().starts_with("Arranged"));
}

TEST_F(Tiling, AMaximizedWindowIsRestoredAndPlaced) {
  TestWindow window({"--maximized"});
  // The window is maximized some time after it opens, so the test waits; otherwise it could pass
  // on a plain window.
  ASSERT_TRUE(testing::waitFor([&] { return windows->window(window.id())->maximized; }));
  focus(window);
  WindowManager manager(dependencies());
  manager.perform(A::nextDisplay);
  const auto after = windows->window(window.id());
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->maximized);
  // Checks just that the window is on the second monitor, not its exact frame.
  EXPECT_GE(after->frame.x, 1280);
}

TEST_F(Tiling, ASingleSuitableWindowTakesTheLeftHalfOrTheCentre) {
  TestWindow window({"--geometry", "400x300+100+100"});
  TestWindow small({"--geometry", "150x100+900+100"});  // under 160 x 120: never tiled
  WindowManager manager(dependencies());
  manager.perform(A::tileHorizontal);
  EXPECT_EQ(frameOf(window), kLeftHalf);
  // The small window lies in front, yet it neither takes a slot nor counts.
  EXPECT_EQ(toastTitle(), "Arranged 1 Window(s)");
  // One window under vertical tiling is centred, where horizontal tiling gave it the left half.
  manager.perform(A::tileVertical);
  EXPECT_EQ(frameOf(window), (Rect{182, 91, 916, 618}));
}

TEST_F(Tiling, NothingToArrangeBeeps) {
  WindowManager manager(dependencies());
  // No window is open, so both a tiling and a single-window action have nothing to work on. Each
  // beeps once and shows no toast.
  manager.perform(A::tileSmart);
  manager.perform(A::maximize);
  EXPECT_EQ(beeps, 2);
  EXPECT_FALSE(toast.panel());
  // A window below the 160 x 120 minimum is never tiled.
  TestWindow small({"--geometry", "150x100+10+10"});
  manager.perform(A::tileHorizontal);
  EXPECT_EQ(beeps, 3);
}

TEST_F(Tiling, OffX11NothingMoves) {
  TestWindow window({"--geometry", "400x300+100+100"});
  const Rect before = frameOf(window);
  // Makes the connection callback return null, which is how the manager learns that it can't
  // arrange windows.
  withWindowManager = false;
  WindowManager manager(dependencies());
  manager.perform(A::leftHalf);
  // Undo gives the same notice, not "Nothing to Undo": the connection is checked before the saved
  // layout.
  manager.perform(A::undo);
  EXPECT_EQ(frameOf(window), before);
  EXPECT_EQ(toastTitle(), "Window Arrangement Unavailable");
  EXPECT_EQ(toastSubtitle(), "Needs an X11 session with a window manager");
  EXPECT_EQ(beeps, 0);
}

TEST(TilingText, DisplayFramesAndTheUndoHint) {
  testing::IsolatedEnvironment env;
  // Each monitor has its full area first and then its work area. The first one loses 30 pixels at
  // the top, and the layouts must use what is left.
  std::vector<x11::Monitor> monitors{{"a", {0, 0, 800, 600}, {0, 30, 800, 570}, true},
                                     {"b", {800, 0, 800, 600}, {800, 0, 800, 600}, false}};
  EXPECT_EQ(displayFrames(monitors),
            (std::vector<LayoutRect>{{0, 30, 800, 570}, {800, 0, 800, 600}}));
  EXPECT_EQ(undoHint("Ctrl+Alt+Z"), "Press Ctrl+Alt+Z to undo");
}

}  // namespace
}  // namespace quorvane
