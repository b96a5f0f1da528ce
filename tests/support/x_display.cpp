/*
 * Starts the X programs a test needs as child processes and ends them with the objects that own
 * them. XvfbDisplay comes first: it learns the server's display number through a pipe and sets
 * DISPLAY, which the window manager, xrandr and other programs then inherit through environ. A pid
 * of -1 marks a child that never started, and destructors check it before they signal and reap.
 * Objects that use the display should therefore be destroyed before the XvfbDisplay.
 */
#include "tests/support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace quorvane::testing {

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // The server writes its display number to a descriptor it inherits, once it accepts clients.
  const int childFD = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec, but the copy made by dup2 is not, so the server keeps just
  // descriptor 3.
  posix_spawn_file_actions_adddup2(&actions, fds[1], childFD);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(childFD), "-screen", "0",
                                screen, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  // The pointers refer into args, which must stay alive and unchanged until the spawn call
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(fds[0]);
    return;
  }

  // The number may arrive in pieces, so bytes are gathered until the line break. Polling in steps
  // of 100 ms keeps the 20 second limit in force while the server is silent.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // The parent has closed its own write end, so a server that exits early shows up here as end
    // of file instead of using up the whole wait.
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // For "99" and a line break, end is 2 and the name becomes ":99". Without a complete number
  // name_ stays empty and running() is false, yet pid_ is kept so that the destructor still ends
  // the server.
  if (const auto end = number.find('\n'); end != std::string::npos && end > 0) {
    name_ = ":" + number.substr(0, end);
    display_ = std::make_unique<ScopedEnv>("DISPLAY", name_);
  }
}

XvfbDisplay::~XvfbDisplay() {
  // DISPLAY stops pointing at the server before the server is told to quit.
  display_.reset();
  // This guard matters: kill() with -1 would signal every process the user is allowed to signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

namespace {

// Whether the root window names a check window that names itself.
bool windowManagerAnswers(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
  if (!atom) return false;
  auto read = [&](xcb_window_t window) -> xcb_window_t {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_NONE;
    // One window id is 4 bytes. A missing property has length 0 and a window that no longer exists
    // gives no reply; both end as XCB_NONE.
    if (reply && xcb_get_property_value_length(reply) == 4) {
      value = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
  };
  const xcb_window_t check = read(screen->root);
  // The second read rules out a property left on the root by a window manager that has gone: its
  // check window would no longer name itself.
  const bool answers = check != XCB_NONE && read(check) == check;
  std::free(atom);
  return answers;
}

}  // namespace

WindowManager::WindowManager() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"openbox", "--sm-disable"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, "openbox", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    return;
  }
  // xcb_connect returns an object even on failure, so the loop tests it for errors and it is
  // disconnected in either case. At a timeout ready_ stays false, but the destructor still ends
  // openbox.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!xcb_connection_has_error(connection) && std::chrono::steady_clock::now() < deadline) {
    if (windowManagerAnswers(connection)) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  xcb_disconnect(connection);
}

WindowManager::~WindowManager() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

bool splitIntoMonitors(const std::vector<int>& widths, int height) {
  // The first monitor takes the server's one output, so no monitor spans the whole root.
  int x = 0;
  std::vector<std::vector<std::string>> commands;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // The geometry is width/mm x height/mm + x + y, with 254 mm for 960 pixels (96 dpi). Widths
    // {1280, 1280} and height 800 give "1280/338x800/211+0+0" and then "1280/338x800/211+1280+0".
    const std::string geometry = std::to_string(widths[i]) + "/" + std::to_string(widths[i] * 254 / 960) +
                                 "x" + std::to_string(height) + "/" + std::to_string(height * 254 / 960) +
                                 "+" + std::to_string(x) + "+0";
    commands.push_back({"xrandr", "--setmonitor", "M" + std::to_string(i), geometry, i == 0 ? "screen" : "none"});
    x += widths[i];
  }
  for (auto& command : commands) {
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid, "xrandr", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    // Each xrandr is waited for before the next one starts. The first failure ends the split, and
    // monitors already set stay as they are.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  }
  return true;
}

// Returns as soon as the program is spawned; running() says that it was started, not that it is
// ready to serve or still alive.
BackgroundProgram::BackgroundProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace quorvane::testing
