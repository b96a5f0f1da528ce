// How long a global shortcut takes from the key press to the hotkey handler: XTest presses a
// registered combination, the handler notes the time (median over many presses). Beside it, the
// time `xdotool key` takes to deliver one press to a window on the same display, the common tool
// for the job. Needs an X display (hotkey_latency_bench.sh starts one).
//   hotkey_latency_bench [presses]
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <linux/input-event-codes.h>
#include <string>
#include <vector>
#include <xcb/xtest.h>

#include "Quorvane/hotkeys/global_hotkey_manager.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr xcb_keycode_t key(unsigned evdev) { return static_cast<xcb_keycode_t>(evdev + 8); }

std::vector<double> hotkeyLatencies(int presses) {
  using namespace quorvane;
  x11::Connection* qt = x11::Connection::qt();
  auto keyboard = x11::Connection::open();
  if (!qt || !keyboard) return {};
  const auto file = std::filesystem::temp_directory_path() / ("hotkey-bench-" + std::to_string(::getpid()) + ".json");
  GlobalHotkeyManager manager(std::make_unique<x11::XcbKeyGrabs>(*qt), file, ::getpid());
  Clock::time_point handled;
  bool fired = false;
  manager.registerHotkeys(QuorvanePreferences::defaults(), [&](HotkeyID) {
    handled = Clock::now();
    fired = true;
  });
  std::vector<double> samples;
  xcb_connection_t* c = (*keyboard)->raw();
  for (int i = 0; i < presses; ++i) {
    fired = false;
    const auto start = Clock::now();
    xcb_test_fake_input(c, XCB_KEY_PRESS, key(KEY_LEFTALT), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, key(KEY_S), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    while (!fired && Clock::now() - start < std::chrono::seconds(2)) QCoreApplication::processEvents();
    if (fired) samples.push_back(ms(handled - start));
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key(KEY_S), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key(KEY_LEFTALT), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    // Past the release, so the next press is a new one and not a repeat.
    const auto settle = Clock::now();
    while (Clock::now() - settle < std::chrono::milliseconds(5)) QCoreApplication::processEvents();
  }
  std::filesystem::remove(file);
  return samples;
}

// `xdotool key a` from its start until the press reaches a focused window of ours.
std::vector<double> xdotoolLatencies(int presses) {
  auto opened = quorvane::x11::Connection::open();
  if (!opened) return {};
  auto& c = **opened;
  const xcb_window_t window = xcb_generate_id(c.raw());
  const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
  xcb_create_window(c.raw(), XCB_COPY_FROM_PARENT, window, c.root(), 0, 0, 200, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_map_window(c.raw(), window);
  c.flush();
  for (int i = 0; i < 100 && !c.check(xcb_set_input_focus_checked(c.raw(), XCB_INPUT_FOCUS_POINTER_ROOT, window,
                                                                XCB_CURRENT_TIME));
       ++i) {
    ::usleep(10000);
  }
  std::vector<double> samples;
  for (int i = 0; i < presses; ++i) {
    std::vector<std::string> args{"xdotool", "key", "a"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return samples;
    bool arrived = false;
    while (!arrived && Clock::now() - start < std::chrono::seconds(2)) {
      pollfd p{xcb_get_file_descriptor(c.raw()), POLLIN, 0};
      ::poll(&p, 1, 5);
      while (xcb_generic_event_t* event = xcb_poll_for_event(c.raw())) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) arrived = true;
        std::free(event);
      }
    }
    if (arrived) samples.push_back(ms(Clock::now() - start));
    ::waitpid(pid, nullptr, 0);
  }
  return samples;
}

}  // namespace

// Every press logs a line; the timing should not include writing them.
struct Quiet final : quorvane::LogSink {
  void write(quorvane::LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

int main(int argc, char** argv) {
  quorvane::setLogSink(std::make_shared<Quiet>());
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  const auto hotkey = hotkeyLatencies(presses);
  const auto xdotool = xdotoolLatencies(std::max(1, presses / 4));
  if (hotkey.empty() || xdotool.empty()) {
    std::fprintf(stderr, "no X display, or no press arrived\n");
    return 1;
  }
  const double ours = median(hotkey), theirs = median(xdotool);
  std::printf("XTest press -> hotkey handler: median %.3f ms over %zu presses\n", ours, hotkey.size());
  std::printf("xdotool key -> test window:    median %.3f ms over %zu presses\n", theirs, xdotool.size());
  std::printf("ratio (xdotool / hotkey): %.1f\n", theirs / ours);
  return 0;
}
