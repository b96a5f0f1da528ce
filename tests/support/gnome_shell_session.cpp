// A GNOME Shell desktop on X11 for end-to-end tests (started by GnomeShellDesktop): Xvfb with
// GLX, a private session bus, a second private bus standing in for the system bus (the shell
// needs one to start), GNOME Shell with the AppIndicator extension, and gsd-xsettings for
// GNOME's fonts. It prints the variables that reach the desktop, one NAME=value a line, then
// "READY" (or "FAILED reason"), and ends everything it started once its standard input closes
// (the test ended, however it ended) or on SIGTERM.
//
//   gnome_shell_session --home DIR [--screen WxHxD] [--keep-overview]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/bus_connection.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

struct Child {
  pid_t pid = -1;
  std::string name;
};

// The program `name` names, looked up in PATH.
std::string resolve(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    const auto end = std::min(folders.find(':', at), folders.size());
    const fs::path candidate = fs::path(folders.substr(at, end - at)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return name;
}

// Starts `argv` with its output going to `log` (appended); `fd3` (when >= 0) becomes its fd 3.
// The child ends when this process does, however it ends.
Child spawn(const std::string& name, std::vector<std::string> argv, const fs::path& log, int fd3 = -1) {
  const std::string program = resolve(argv.front());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  Child child{-1, name};
  const pid_t parent = ::getpid();
  child.pid = ::fork();
  if (child.pid == 0) {
    // Only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (null < 0 || out < 0) ::_exit(127);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    if (fd3 == 3) ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    else if (fd3 >= 0) ::dup2(fd3, 3);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  return child;
}

// Runs a short command to its end; true on exit status 0.
bool run(std::vector<std::string> argv, const fs::path& log) {
  const std::string name = argv.front();
  Child child = spawn(name, std::move(argv), log);
  if (child.pid <= 0) return false;
  int status = 0;
  return ::waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads one line that a child writes on `fd` (the display number, a bus address).
std::string readLine(int fd, std::chrono::seconds timeout) {
  std::string text;
  const auto deadline = Clock::now() + timeout;
  while (text.find('\n') == std::string::npos && Clock::now() < deadline && !stopRequested) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const auto end = text.find('\n');
  return end == std::string::npos ? std::string{} : text.substr(0, end);
}

// A child that reports one line on fd 3 once it is ready: Xvfb's display number, a bus address.
Child spawnReporting(const std::string& name, std::vector<std::string> argv, const fs::path& log,
                     std::string& line) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  Child child = spawn(name, std::move(argv), log, fds[1]);
  ::close(fds[1]);
  if (child.pid > 0) line = readLine(fds[0], 30s);
  ::close(fds[0]);
  return child;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline || stopRequested) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

GVariant* call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* parameters, const char* replyType) {
  return g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                     replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

bool nameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", name), "(b)");
  gboolean owned = false;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

std::optional<bool> overviewActive(GDBusConnection* bus) {
  GVariant* reply = call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"), "(v)");
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool active = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return active;
}

// The window manager names itself on the root window (the shell has taken the screen).
bool windowManagerRuns() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool runs = false;
  if (!xcb_connection_has_error(c)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (atom) {
      auto* reply = xcb_get_property_reply(
          c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      runs = reply && xcb_get_property_value_length(reply) == 4;
      std::free(reply);
      std::free(atom);
    }
  }
  xcb_disconnect(c);
  return runs;
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> result;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      result.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return result;
}

// Ends `child` (SIGTERM, SIGKILL after `grace`) and reaps it.
void end(Child& child, std::chrono::milliseconds grace) {
  if (child.pid <= 0) return;
  ::kill(child.pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (::waitpid(child.pid, nullptr, WNOHANG) != child.pid) {
    if (Clock::now() >= deadline) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  child.pid = -1;
}

// Services the buses started were handed to this process when their bus ended (it is their
// subreaper): end them too, so nothing of the desktop outlives it.
void endOrphans() {
  for (int round = 0; round < 3; ++round) {
    auto orphans = childrenOf(::getpid());
    if (orphans.empty()) return;
    for (pid_t pid : orphans) ::kill(pid, round == 0 ? SIGTERM : SIGKILL);
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      if (childrenOf(::getpid()).empty()) return;
      std::this_thread::sleep_for(20ms);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path home;
  std::string screen = "1920x1080x24";
  bool keepOverview = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--home" && i + 1 < argc) home = argv[++i];
    else if (a == "--screen" && i + 1 < argc) screen = argv[++i];
    else if (a == "--keep-overview") keepOverview = true;
  }
  if (home.empty()) {
    std::puts("FAILED no --home");
    return 2;
  }
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return 1;
  // Bus-activated services outlive their bus: as their subreaper this process can end them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(home / sub);
  // Shown once per account without a display manager; a test has no use for it on screen.
  fs::create_directories(home / "data/gnome-shell");
  std::ofstream(home / "data/gnome-shell/lock-warning-shown");
  ::chmod((home / "runtime").c_str(), 0700);
  const fs::path log = home / "desktop.log";
  const fs::path shellLog = home / "shell.log";

  auto set = [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); };
  set("XDG_CONFIG_HOME", (home / "config").string());
  set("XDG_DATA_HOME", (home / "data").string());
  set("XDG_CACHE_HOME", (home / "cache").string());
  set("XDG_RUNTIME_DIR", (home / "runtime").string());
  // A test's private application folders must not hide the desktop's schemas and extensions.
  set("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  set("XDG_SESSION_TYPE", "x11");
  set("XDG_CURRENT_DESKTOP", "GNOME");
  set("XDG_SESSION_DESKTOP", "gnome");
  set("DESKTOP_SESSION", "gnome");
  // Neither accessibility nor removable drives are part of what tests look at.
  set("NO_AT_BRIDGE", "1");
  set("GTK_A11Y", "none");
  set("GIO_USE_VOLUME_MONITOR", "unix");
  for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                           "QT_QPA_PLATFORM", "GSETTINGS_BACKEND", "DISPLAY"}) {
    ::unsetenv(name);
  }

  std::vector<Child> started;  // in start order; ended in reverse
  started.reserve(8);           // references to its elements stay valid
  auto finish = [&](const std::string& failure) {
    if (!failure.empty()) {
      std::printf("FAILED %s\n", failure.c_str());
      std::fflush(stdout);
    }
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
      if (it->name == "Xvfb") endOrphans();  // the display goes last, after every client
      end(*it, 3000ms);
    }
    endOrphans();
    return failure.empty() ? 0 : 1;
  };

  std::string line;
  started.push_back(spawnReporting("Xvfb", {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "+extension",
                                            "GLX", "-nolisten", "tcp", "-noreset"},
                                   log, line));
  if (started.back().pid <= 0 || line.empty()) return finish("Xvfb did not start");
  const std::string display = ":" + line;
  set("DISPLAY", display);

  const fs::path systemConfig = home / "system-bus.conf";
  std::ofstream(systemConfig) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  started.push_back(spawnReporting("system bus", {"dbus-daemon", "--config-file=" + systemConfig.string(), "--nofork",
                                                  "--nopidfile", "--print-address=3"},
                                   log, line));
  if (started.back().pid <= 0 || line.empty()) return finish("the system bus did not start");
  set("DBUS_SYSTEM_BUS_ADDRESS", line);
  started.push_back(spawnReporting("session bus", {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                   "--print-address=3"},
                                   log, line));
  if (started.back().pid <= 0 || line.empty()) return finish("the session bus did not start");
  const std::string sessionAddress = line;
  set("DBUS_SESSION_BUS_ADDRESS", sessionAddress);

  // Set before the shell reads them; the animations come back once the desktop is ready, so
  // start-up does not wait for the overview's slide.
  const std::vector<std::vector<std::string>> settings{
      {"org.gnome.shell", "enabled-extensions", "['ubuntu-appindicators@ubuntu.com']"},
      {"org.gnome.desktop.interface", "enable-animations", "false"},
  };
  for (const auto& s : settings) {
    if (!run({"gsettings", "set", s[0], s[1], s[2]}, log)) return finish("gsettings set " + s[0] + " " + s[1] + " failed");
  }

  GDBusConnection* bus = quorvane::testing::connectToBus(sessionAddress);
  if (!bus) return finish("the session bus does not answer");
  {
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    started.push_back(spawn("gnome-shell", {"gnome-shell", "--x11", "--replace", "--sm-disable"}, shellLog));
    ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  }
  Child& shell = started.back();
  auto shellAlive = [&] {
    if (shell.pid > 0 && ::waitpid(shell.pid, nullptr, WNOHANG) == shell.pid) shell.pid = -1;
    return shell.pid > 0;
  };
  // The tray host appears once the extensions are on, which is the end of the shell's start-up.
  const bool shellReady = waitFor([&] {
    return !shellAlive() || (windowManagerRuns() && nameHasOwner(bus, "org.gnome.Shell") &&
                             nameHasOwner(bus, "org.kde.StatusNotifierWatcher"));
  }, 90s);
  if (!shellReady || !shellAlive()) {
    g_object_unref(bus);
    return finish(shellAlive() ? "GNOME Shell did not become ready (see " + shellLog.string() + ")"
                               : "GNOME Shell ended (see " + shellLog.string() + ")");
  }

  started.push_back(spawn("gsd-xsettings", {"/usr/libexec/gsd-xsettings"}, log));
  if (!waitFor([&] { return nameHasOwner(bus, "org.gnome.SettingsDaemon.XSettings"); }, 30s)) {
    g_object_unref(bus);
    return finish("gsd-xsettings did not start");
  }

  // GNOME opens the overview once its start-up is over.
  waitFor([&] { return overviewActive(bus) == true; }, 15s);
  if (!keepOverview) {
    // Most tests want the plain desktop. A close asked for while the opening still runs is
    // lost, so ask until the overview stays closed.
    auto close = [&] {
      GVariant* done = call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                            g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive", g_variant_new_boolean(false)),
                            nullptr);
      if (done) g_variant_unref(done);
    };
    int closedFor = 0;
    const bool closed = waitFor([&] {
      if (overviewActive(bus) != false) {
        closedFor = 0;
        close();
        return false;
      }
      return ++closedFor >= 25;  // half a second
    }, 20s);
    if (!closed) {
      g_object_unref(bus);
      return finish("the overview did not close");
    }
  }
  run({"gsettings", "reset", "org.gnome.desktop.interface", "enable-animations"}, log);
  g_object_unref(bus);

  std::printf("DISPLAY=%s\n", display.c_str());
  std::printf("DBUS_SESSION_BUS_ADDRESS=%s\n", sessionAddress.c_str());
  std::printf("DBUS_SYSTEM_BUS_ADDRESS=%s\n", std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
  std::printf("XDG_RUNTIME_DIR=%s\n", std::getenv("XDG_RUNTIME_DIR"));
  std::printf("READY\n");
  std::fflush(stdout);

  bool reported = false;
  while (!stopRequested) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, 200);
    if (ready > 0) {
      char buffer[64];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;  // the test has gone
    }
    if (!reported && !shellAlive()) {
      std::printf("ENDED gnome-shell\n");
      std::fflush(stdout);
      reported = true;
    }
  }
  return finish({});
}
