/*
 * Builds desktop sessions for tests out of child processes and direct X requests.
 * TwoMonitorDesktop shows the order that matters: server first, then its monitors, then openbox,
 * because the later steps connect to whatever DISPLAY names. ChildProcess carries the programs and
 * their output, and TestWindow uses that output to learn the id of a window another process
 * created. Since X clients and window managers act asynchronously, steps are confirmed by polling
 * with waitFor rather than assumed.
 */
#include "tests/support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/uio.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorvane::testing {

// When the pipe fails, nothing is started and both pid_ and out_ stay -1. When only the spawn
// fails, the write end is closed below anyway, so readLine() meets end of file at once and returns
// empty.
ChildProcess::ChildProcess(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
}

ChildProcess::~ChildProcess() {
  stop();
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // waitpid has reaped the child, so its number may be given to another process. Clearing pid_
    // keeps stop() from signalling that one; pid() returns -1 from here on.
    pid_ = -1;
    return false;
  }
  return true;
}

// Reads may bring more than one line, and the rest stays in buffer_. If "a" and "b" arrive
// together, the first call returns "a" and the next returns "b" without touching the pipe. A line
// still unfinished at the deadline is kept for a later call.
std::string ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (buffer_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return {};
    pollfd p{out_, POLLIN, 0};
    // A timeout and an interrupted poll both go back to the top, where the remaining time decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  const auto end = buffer_.find('\n');
  std::string line = buffer_.substr(0, end);
  buffer_.erase(0, end + 1);
  return line;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Gives the program 200 rounds of 10 ms, about 2 seconds, to quit on SIGTERM before SIGKILL. The
  // pipe stays open, so output already written can still be read after stopping.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout.
  // Time spent inside the condition is not cut short.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

bool inClientList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t list, xcb_window_t w) {
  auto* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 1024), nullptr);
  bool found = false;
  if (r) {
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    // The length is in bytes and each id takes 4. A missing property has length 0, so nothing is
    // found.
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) found = found || ids[i] == w;
    std::free(r);
  }
  return found;
}

// Openbox names itself before it manages windows, and a window mapped in between is never
// managed: ready means a probe window got managed (mapped again until it is).
bool managesNewWindows(std::chrono::milliseconds timeout) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST"), nullptr);
  const xcb_atom_t list = a ? a->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(a);
  const xcb_window_t probe = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 200, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  bool managed = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!managed && std::chrono::steady_clock::now() < deadline) {
    // Mapping a window that is already mapped does nothing, so each round unmaps it first to make
    // the next map request count. A round then waits up to 300 ms for the probe to be listed.
    xcb_unmap_window(c, probe);
    xcb_map_window(c, probe);
    xcb_flush(c);
    managed = waitFor([&] { return inClientList(c, screen->root, list, probe); },
                      std::chrono::milliseconds(300));
  }
  xcb_destroy_window(c, probe);
  xcb_flush(c);
  // Gone from the list too, so tests see only their own windows.
  waitFor([&] { return !inClientList(c, screen->root, list, probe); }, std::chrono::seconds(2));
  xcb_disconnect(c);
  return managed;
}

}  // namespace

Openbox::Openbox() : process_({"openbox", "--sm-disable"}) {
  auto windows = x11::connectWindowSystem();
  // The && order is needed: the probe is of use only once a window manager has announced itself.
  // Each of the two waits has its own 20 second limit.
  ready_ = windows &&
           waitFor([&] { return windows->hasEWMHWindowManager(); }, std::chrono::seconds(20)) &&
           managesNewWindows(std::chrono::seconds(20));
}

TwoMonitorDesktop::TwoMonitorDesktop() {
  // The monitors are set before openbox starts, so it finds the split layout from the beginning.
  // On teardown windowManager_ goes before display_, being declared after it, so openbox ends
  // while its server is still up.
  if (!display_.running() || !setMonitors({{0, 0, 1280, 800}, {1280, 0, 1280, 800}})) return;
  windowManager_ = std::make_unique<Openbox>();
  ready_ = windowManager_->running();
}

bool setMonitors(const std::vector<x11::Rect>& monitors) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Monitor requests need the client to have asked for RandR 1.5.
  std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  // The first monitor takes the server's output, which retires the server's own monitor.
  xcb_randr_output_t output = 0;
  if (auto* res = xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, root), nullptr)) {
    if (xcb_randr_get_screen_resources_current_outputs_length(res) > 0) {
      output = xcb_randr_get_screen_resources_current_outputs(res)[0];
    }
    std::free(res);
  }
  bool ok = randr && randr->present;
  for (std::size_t i = 0; ok && i < monitors.size(); ++i) {
    const std::string name = "TEST-" + std::to_string(i);
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), nullptr);
    if (!a) break;
    // Sent raw: this libxcb's generated SetMonitor request has a broken length.
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      std::uint32_t window;
      xcb_randr_monitor_info_t info;
      std::uint32_t output;
    } request{};
    const bool withOutput = i == 0 && output != 0;
    // The fixed part is 32 bytes and the trailing output id adds 4. X counts request length in
    // 4-byte units, so the first monitor sends 9 when there is an output, and the others send 8.
    const std::size_t size = sizeof request - (withOutput ? 0 : 4);
    // A raw request goes out as it stands, so the opcode and length that libxcb would normally
    // fill in are set here.
    request.major = randr->major_opcode;
    request.minor = XCB_RANDR_SET_MONITOR;
    request.length = static_cast<std::uint16_t>(size / 4);
    request.window = root;
    request.info.name = a->atom;
    request.info.primary = i == 0;
    request.info.nOutput = withOutput ? 1 : 0;
    request.info.x = static_cast<std::int16_t>(monitors[i].x);
    request.info.y = static_cast<std::int16_t>(monitors[i].y);
    request.info.width = static_cast<std::uint16_t>(monitors[i].width);
    request.info.height = static_cast<std::uint16_t>(monitors[i].height);
    // Four pixels to the millimetre: 1280 x 800 becomes 320 x 200 mm.
    request.info.width_in_millimeters = request.info.width / 4;
    request.info.height_in_millimeters = request.info.height / 4;
    request.output = output;
    std::free(a);
    // xcb_send_request may use the two entries before the one it is given, so the request sits in
    // the third.
    iovec parts[3];
    parts[2] = {&request, size};
    xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{
        xcb_send_request(c, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, parts + 2, &protocol)};
    // The check waits for the server's verdict. A refusal ends the loop through ok, and monitors
    // set earlier remain.
    if (auto* e = xcb_request_check(c, cookie)) {
      ok = false;
      std::free(e);
    }
  }
  ok = ok && !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

TestWindow::TestWindow(std::vector<std::string> arguments)
    : process_([&] {
        std::vector<std::string> argv{QUORVANE_X_TEST_WINDOW};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
      }()) {
  const std::string line = process_.readLine(std::chrono::seconds(10));
  // The helper prints hexadecimal, and base 16 accepts the prefix: "0x400001" gives 4194305.
  // Without a line in 10 seconds id_ stays 0 and the wait below is skipped.
  if (!line.empty()) id_ = static_cast<x11::WindowID>(std::strtoul(line.c_str(), nullptr, 16));
  // Managed once the window manager has framed it.
  if (auto windows = x11::connectWindowSystem(); windows && id_ != 0) {
    waitFor([&] {
      for (const auto& w : windows->windows()) {
        if (w.id == id_) return true;
      }
      return false;
    });
  }
}

// id() keeps its value after this, while pid() becomes -1.
void TestWindow::close() { process_.stop(); }

}  // namespace quorvane::testing

namespace quorvane::x11 {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of Rect.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
}  // namespace quorvane::x11
