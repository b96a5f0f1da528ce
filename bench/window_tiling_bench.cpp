// Left Half on the active window: from WindowManager::perform to the new frame reported by the
// server, against `wmctrl -r :ACTIVE: -e` making the same move. Needs DISPLAY with an EWMH
// window manager (window_tiling_bench.sh starts Xvfb and openbox).
//   window_tiling_bench [runs]      the comparison
//   window_tiling_bench --client    the window it moves (a process of its own)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Quorvane/ui/qt_scheduler.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/hotkeys/window_manager.h"
#include "platform/x11/x11_windows.h"

// Moves one window to the left half of the display again and again, in turn through WindowManager
// and through the wmctrl command, and compares the median times. The window belongs to a second
// process of this same binary, started with --client. Every sample starts from the same frame and
// ends when the server reports the goal frame, so both ways are judged by one test, waitFor. A
// move that misses the goal ends the program with 1.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using quorvane::x11::Rect;

int runClient() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->white_pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 100, 100, 400, 300, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(c, w);
  // Requests stay in xcb's buffer until flushed, and the loop below just waits for events, so
  // without this the window might not appear.
  xcb_flush(c);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
  return 0;
}

// Takes the strings by value because posix_spawnp wants writable arguments; they stay alive until
// the call returns.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool waitFor(quorvane::x11::WindowSystem& windows, quorvane::x11::WindowID id, const Rect& frame) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    // Needs all four numbers to match exactly. The 200 microsecond pause adds about that much to a
    // sample at most, for both ways alike.
    if (windows.frame(id) == frame) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Works on a copy, so the caller's samples keep their order.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--client") return runClient();
  // Text that is no number becomes 0 through atoi and is raised to one run, so there is a sample
  // to take the median of.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  auto opened = quorvane::x11::Connection::open();
  if (!opened) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  auto& connection = **opened;
  auto windows = quorvane::x11::windowSystem(connection);
  if (!windows->hasEWMHWindowManager()) {
    std::fprintf(stderr, "no EWMH window manager on the display\n");
    return 1;
  }
  // /proc/self/exe is this very binary, wherever it was started from.
  const pid_t client = spawn({"/proc/self/exe", "--client"});
  std::optional<quorvane::x11::WindowID> id;
  // 500 tries 10 ms apart allow the client roughly five seconds to be managed and activated.
  for (int i = 0; i < 500 && !id; ++i) {
    for (const auto& w : windows->windows()) {
      // The client sets no _NET_WM_PID; openbox activates it once it is managed.
      if (w.pid == 0 && windows->activeWindow() == w.id) id = w.id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!id) {
    std::fprintf(stderr, "the test window was never managed and active\n");
    return 1;
  }

  // With notices off and motion reduced, the toast adds as little as possible to the time of
  // perform().
  quorvane::ToastHUD toast({.scheduler = &quorvane::QtScheduler::main(),
                            .noticesEnabled = [] { return false; },
                            .reduceMotion = [] { return true; }});
  quorvane::QuorvanePreferences prefs;
  quorvane::WindowManager manager({
      .connection = [&] { return &connection; },
      .windowSystem = [](quorvane::x11::Connection& c) { return quorvane::x11::windowSystem(c); },
      .preferences = [&] { return prefs; },
      .toast = &toast,
      .undoShortcut = [] { return std::optional<std::string>(); },
      .beep = [] {},
  });

  const auto monitors = windows->monitors();
  const auto target = quorvane::rectForAction(quorvane::WindowArrangeAction::leftHalf,
                                              quorvane::displayFrames(monitors).front(), 4);
  // The casts cut fractions off, so 959.5 becomes 959; waitFor compares with these whole pixels.
  const Rect goal{int(target.x), int(target.y), int(target.width), int(target.height)};
  const Rect start{100, 100, 400, 300};
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    // Back to the start before the clock runs; a window already at the goal would pass waitFor at
    // once and give a sample near zero.
    windows->setFrame(*id, start, std::chrono::seconds(1));
    auto t0 = Clock::now();
    manager.perform(quorvane::WindowArrangeAction::leftHalf);
    if (!waitFor(*windows, *id, goal)) {
      std::fprintf(stderr, "perform(leftHalf) did not reach the left half\n");
      return 1;
    }
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

    windows->setFrame(*id, start, std::chrono::seconds(1));
    // wmctrl takes the client size; the decorations are what the frame adds to it.
    const auto client = windows->window(*id);
    const auto geometry =
        xcb_get_geometry_reply(connection.raw(), xcb_get_geometry(connection.raw(), *id), nullptr);
    // A 402 x 326 frame around a 400 x 300 client gives dw = 2 and dh = 26, so a goal of 960 x
    // 1080 is sent as 958 x 1054.
    const int dw = client->frame.width - geometry->width, dh = client->frame.height - geometry->height;
    std::free(geometry);
    // The leading 0 is the gravity field of wmctrl's -e argument and stands for the window's own
    // default.
    const std::string move = "0," + std::to_string(goal.x) + "," + std::to_string(goal.y) + "," +
                             std::to_string(goal.width - dw) + "," + std::to_string(goal.height - dh);
    t0 = Clock::now();
    const pid_t tool = spawn({"wmctrl", "-r", ":ACTIVE:", "-e", move});
    int status = 0;
    if (tool > 0) waitpid(tool, &status, 0);
    // A failed spawn is tested first, which skips the two-second wait. The sample includes
    // starting wmctrl and its exit.
    if (tool <= 0 || !waitFor(*windows, *id, goal)) {
      std::fprintf(stderr, "wmctrl did not reach the left half\n");
      return 1;
    }
    theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // The client waits for events without end, so it has to be stopped by a signal and then reaped.
  kill(client, SIGTERM);
  waitpid(client, nullptr, 0);
  const double a = median(ours), b = median(theirs);
  std::printf("Left Half to the frame the server reports, median of %d runs:\n", runs);
  std::printf("  WindowManager::perform   %8.2f ms\n", a);
  std::printf("  wmctrl -r :ACTIVE: -e    %8.2f ms\n", b);
  // A ratio below 1 means perform() was faster.
  std::printf("  ratio (ours / wmctrl)    %8.2f\n", b > 0 ? a / b : 0.0);
  return 0;
}
