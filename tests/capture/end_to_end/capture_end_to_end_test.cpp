// The built application frozen on two monitors under a window manager, driven with xdotool.
#include <gtest/gtest.h>

#include <QImage>
#include <xcb/xcb.h>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::programOutput;
using testing::readFile;
using testing::waitUntil;

// The top-level windows as xwininfo lists them: "WxH+X+Y" per line, with their names.
std::string topLevelWindows() { return programOutput({"xwininfo", "-root", "-tree"}); }

bool overlayAt(const std::string& geometry) {
  // Overlays bypass the window manager: direct children of the root at the exact geometry.
  std::istringstream lines(programOutput({"xwininfo", "-root", "-children"}));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"Quorvane\"") != std::string::npos && line.find(" " + geometry + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Whether some client holds the keyboard (or the pointer, which a held button keeps for the
// window it was pressed on): our own grab attempt says so and is let go at once.
bool heldElsewhere(bool pointer) {
  xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(probe)) {
    xcb_disconnect(probe);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(probe)).data->root;
  bool held = false;
  if (pointer) {
    auto* reply = xcb_grab_pointer_reply(probe,
                                         xcb_grab_pointer(probe, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                          XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr);
    held = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    free(reply);
  } else {
    auto* reply = xcb_grab_keyboard_reply(
        probe, xcb_grab_keyboard(probe, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    held = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    free(reply);
  }
  xcb_ungrab_pointer(probe, XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(probe, XCB_CURRENT_TIME);
  xcb_disconnect(probe);
  return held;
}
bool keyboardHeldElsewhere() { return heldElsewhere(false); }
bool pointerHeldElsewhere() { return heldElsewhere(true); }

// The PNG a copy put on the clipboard; null when none arrives.
QImage clipboardImage() {
  if (!waitUntil([] {
        return programOutput({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).find("image/png") !=
               std::string::npos;
      }, 20000)) {
    return {};
  }
  const std::string png = programOutput({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
  return image;
}

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  programOutput(args);
}

struct CaptureEndToEnd : ::testing::Test {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  testing::XvfbDisplay display{"3840x1080x24"};
  testing::SessionBus bus;
  std::unique_ptr<testing::WindowManager> windowManager;
  std::unique_ptr<testing::QuorvaneProcess> app;

  void SetUp() override {
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(testing::splitIntoMonitors({1920, 1920}, 1080));
    windowManager = std::make_unique<testing::WindowManager>();
    ASSERT_TRUE(windowManager->running());
    app = std::make_unique<testing::QuorvaneProcess>(std::vector<std::string>{"--login-item"});
    ASSERT_TRUE(bus.waitForName("local.quorvane", 60s)) << app->output();
    ASSERT_TRUE(app->waitForOutput("Quorvane is running", 60s)) << app->output();
  }

  void requestCapture() {
    const std::string token = readFile(env.sharedFolder() / ".ipc_token");
    const auto run = testing::runQuorvane({"quorvane://capture?token=" + token + "&mode=freeze"}, 60s);
    ASSERT_EQ(run.status, 0) << run.output;
  }

  void startCapture() {
    requestCapture();
    ASSERT_TRUE(waitUntil([] { return overlayAt("1920x1080+0+0") && overlayAt("1920x1080+1920+0"); }, 30000))
        << topLevelWindows() << app->output();
    // Keys typed before the capture holds the keyboard would go to another window.
    ASSERT_TRUE(waitUntil(keyboardHeldElsewhere, 10000)) << app->output();
  }

  void dragFrom(int x0, int y0, int x1, int y1) {
    xdotool({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
    xdotool({"mousemove", std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2)});
    xdotool({"mousemove", std::to_string(x1), std::to_string(y1), "mouseup", "1"});
  }

  static bool overlaysGone() { return !overlayAt("1920x1080+0+0") && !overlayAt("1920x1080+1920+0"); }
};

TEST_F(CaptureEndToEnd, DraggedRegionCopiedAsPNG) {
  startCapture();
  dragFrom(100, 100, 500, 400);
  xdotool({"key", "ctrl+c"});
  ASSERT_TRUE(waitUntil(overlaysGone, 20000)) << app->output();
  EXPECT_EQ(clipboardImage().size(), QSize(400, 300)) << app->output();
}

TEST_F(CaptureEndToEnd, EscapeLeavesNoOverlay) {
  startCapture();
  xdotool({"mousemove", "2500", "500"});
  xdotool({"key", "Escape"});
  EXPECT_TRUE(waitUntil(overlaysGone, 20000)) << topLevelWindows() << app->output();
  // A second capture after the first one ended freezes both displays again.
  startCapture();
  xdotool({"key", "Escape"});
  EXPECT_TRUE(waitUntil(overlaysGone, 20000));
}

TEST_F(CaptureEndToEnd, PinShowsThePanelWhereTheRegionWas) {
  startCapture();
  dragFrom(2000, 100, 2200, 250);
  xdotool({"key", "p"});
  ASSERT_TRUE(waitUntil(overlaysGone, 20000)) << app->output();
  EXPECT_TRUE(waitUntil([] {
    const std::string tree = topLevelWindows();
    return tree.find("200x150+") != std::string::npos && tree.find("+2000+100") != std::string::npos;
  }, 20000)) << topLevelWindows();
}

TEST_F(CaptureEndToEnd, AKeyboardHeldElsewhereCancelsTheCaptureWithoutAStrandedOverlay) {
  // Another client holds the keyboard, as an open menu of another program would.
  xcb_connection_t* holder = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(holder));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(holder)).data->root;
  xcb_grab_keyboard_reply_t* grabbed = xcb_grab_keyboard_reply(
      holder, xcb_grab_keyboard(holder, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  ASSERT_TRUE(grabbed && grabbed->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(grabbed);
  requestCapture();
  EXPECT_TRUE(app->waitForOutput("The capture could not take the keyboard", 30s)) << app->output();
  EXPECT_TRUE(waitUntil(overlaysGone, 20000)) << topLevelWindows();
  // Once the keyboard is free again, the next capture works.
  xcb_disconnect(holder);
  startCapture();
  xdotool({"key", "Escape"});
  EXPECT_TRUE(waitUntil(overlaysGone, 20000));
}

// The root window's pixels of an area, as the screen shows them now.
QImage screenArea(int x, int y, int width, int height) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), uint16_t(width), uint16_t(height), ~0u),
      nullptr);
  QImage image;
  if (reply) {
    image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
    std::free(reply);
  }
  xcb_disconnect(c);
  return image;
}

double sharedPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  int same = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) same += (a.pixel(x, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF);
  }
  return double(same) / (a.width() * a.height());
}

// xterm's Ctrl+click menu stays open while the button is held, and the pointer with it; a
// capture asked for then freezes the screen with the menu in it and works once the menu lets go.
TEST_F(CaptureEndToEnd, ACaptureWhileAnXtermMenuIsOpenFreezesItAndTakesTheKeyboardOnceItCloses) {
  testing::BackgroundProgram xterm({"xterm", "-geometry", "80x24+100+100"});
  ASSERT_TRUE(waitUntil([] { return topLevelWindows().find("\"xterm\"") != std::string::npos; }, 20000))
      << topLevelWindows();
  std::this_thread::sleep_for(500ms);
  xdotool({"mousemove", "300", "250"});
  xdotool({"keydown", "ctrl"});
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(waitUntil(pointerHeldElsewhere, 10000)) << "the menu did not open";
  std::this_thread::sleep_for(300ms);
  const QImage menuOpen = screenArea(0, 0, 800, 700);

  requestCapture();
  ASSERT_TRUE(waitUntil([] { return overlayAt("1920x1080+0+0") && overlayAt("1920x1080+1920+0"); }, 30000))
      << topLevelWindows() << app->output();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(app->count("The capture holds the keyboard"), 0u) << "the menu still holds it";
  // The user lets go: the menu closes, and the capture has the keyboard.
  xdotool({"mouseup", "1"});
  xdotool({"keyup", "ctrl"});
  ASSERT_TRUE(app->waitForOutput("The capture holds the keyboard", 5s)) << app->output();
  xdotool({"key", "ctrl+a"});
  xdotool({"key", "ctrl+c"});
  ASSERT_TRUE(waitUntil(overlaysGone, 20000)) << app->output();
  const QImage frozen = clipboardImage();
  ASSERT_EQ(frozen.size(), QSize(1920, 1080)) << app->output();
  // The picture is the screen with the menu open.
  EXPECT_GT(sharedPixels(frozen.copy(0, 0, 800, 700), menuOpen), 0.98);
}

}  // namespace
}  // namespace quorvane
