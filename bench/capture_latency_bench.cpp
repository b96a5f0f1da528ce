// Time from a capture request to every display showing the frozen overlay, for our capture and
// for another tool on the same display. Each run starts the command (or presses a key
// combination, for a global shortcut), watches one probe pixel per monitor until all have
// changed, then presses Esc and waits until they are back.
// Usage: capture_latency_bench <runs> <x,y>[;<x,y>...] <label> <command...> [-- <label> <command...>]...
// A command `--press <keycode>...` presses those X key codes together instead of starting a
// program. The last tool is the reference: each other's median is given as a share of its.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
  int x, y;
};

uint32_t pixel(xcb_connection_t* c, xcb_window_t root, Probe p) {
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(p.x), int16_t(p.y), 1, 1, ~0u), nullptr);
  uint32_t value = 0;
  if (reply && xcb_get_image_data_length(reply) >= 4) std::memcpy(&value, xcb_get_image_data(reply), 4);
  std::free(reply);
  return value & 0xFFFFFF;
}

bool allChanged(xcb_connection_t* c, xcb_window_t root, const std::vector<Probe>& probes,
                const std::vector<uint32_t>& before, bool changed) {
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if ((pixel(c, root, probes[i]) != before[i]) != changed) return false;
  }
  return true;
}

pid_t spawn(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void press(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_keycode_t>& keys) {
  for (xcb_keycode_t k : keys) xcb_test_fake_input(c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, root, 0, 0, 0);
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *k, XCB_CURRENT_TIME, root, 0, 0, 0);
  }
  xcb_flush(c);
}

void pressEscape(xcb_connection_t* c, xcb_window_t root) { press(c, root, {9}); }  // evdev 1 + 8

// One timed run in milliseconds; negative when the overlay never appeared.
double timeOnce(xcb_connection_t* c, xcb_window_t root, const std::vector<Probe>& probes,
                const std::vector<std::string>& command) {
  std::vector<uint32_t> before;
  for (Probe p : probes) before.push_back(pixel(c, root, p));
  const bool keys = !command.empty() && command.front() == "--press";
  std::vector<xcb_keycode_t> codes;
  if (keys) {
    for (std::size_t i = 1; i < command.size(); ++i) codes.push_back(xcb_keycode_t(std::atoi(command[i].c_str())));
  }
  const auto start = Clock::now();
  const pid_t child = keys ? -1 : spawn(command);
  if (keys) press(c, root, codes);
  double elapsed = -1;
  while (Clock::now() - start < std::chrono::seconds(15)) {
    if (allChanged(c, root, probes, before, true)) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  do {
    pressEscape(c, root);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (!allChanged(c, root, probes, before, false) && Clock::now() < deadline);
  if (child > 0) {
    const auto waitUntil = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < waitUntil) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <runs> <x,y;x,y> <label> <command...> -- <label> <command...>\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<Probe> probes;
  for (std::string list = argv[2]; !list.empty();) {
    const auto end = list.find(';');
    const std::string item = list.substr(0, end);
    probes.push_back({std::atoi(item.c_str()), std::atoi(item.substr(item.find(',') + 1).c_str())});
    list = end == std::string::npos ? "" : list.substr(end + 1);
  }
  struct Tool {
    std::string label;
    std::vector<std::string> command;
    std::vector<double> times;
  };
  std::vector<Tool> tools(1);
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      tools.emplace_back();
      continue;
    }
    if (tools.back().label.empty()) tools.back().label = argv[i];
    else tools.back().command.push_back(argv[i]);
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // One warm-up each, then the runs interleaved so both see the same machine.
  for (auto& tool : tools) timeOnce(c, root, probes, tool.command);
  for (int run = 0; run < runs; ++run) {
    for (auto& tool : tools) {
      const double t = timeOnce(c, root, probes, tool.command);
      if (t >= 0) tool.times.push_back(t);
    }
  }
  for (const auto& tool : tools) {
    std::printf("%-16s median %8.1f ms over %zu runs\n", tool.label.c_str(), median(tool.times), tool.times.size());
  }
  const Tool& reference = tools.back();
  for (std::size_t i = 0; i + 1 < tools.size(); ++i) {
    if (median(tools[i].times) <= 0 || median(reference.times) <= 0) continue;
    std::printf("%s / %s = %.2f\n", tools[i].label.c_str(), reference.label.c_str(),
                median(tools[i].times) / median(reference.times));
  }
  xcb_disconnect(c);
  return 0;
}
