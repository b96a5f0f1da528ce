/*
 * Runs a whole GNOME Shell session in a helper program and points this process at it. The
 * constructor spawns the helper with pipes on its standard input and output, collects the
 * NAME=value lines it prints and, once it says READY, applies them as environment variables held
 * in env_. Screenshots, gsettings commands and bus calls then reach the desktop through those
 * variables or the saved bus address, so callers check ready() first. The destructor undoes the
 * variables, closes the helper's input to end it and waits for it.
 */
#include "tests/support/gnome_shell_desktop.h"

#include "tests/support/isolated_environment.h"
#include "tests/support/bus_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// atoi stops at the first character that is not a digit, so "1920x1080" gives 1920.
int screenWidth(const std::string& screen) { return std::atoi(screen.c_str()); }

std::string tail(const fs::path& path, std::size_t bytes) {
  std::error_code error;
  if (!fs::exists(path, error)) return {};
  const std::string text = readFile(path);
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// Runs a command with the test's environment; its standard output, or none on failure.
std::optional<std::string> runCommand(std::vector<std::string> argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec; only this copy survives in the child, so the pipe ends when the
  // command does.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  // Reads to the end before waiting, since a command blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The top bar of a 1920-pixel-wide GNOME Shell: the status icons sit right of the clock.
constexpr int kTopBarHeight = 28;

}  // namespace

double alike(const Screenshot& a, const Screenshot& b) {
  // Differing pixel counts or an empty picture give 0. Otherwise the result is the share of equal
  // pixels: 3 of 4 give 0.75.
  if (a.empty() || a.pixels.size() != b.pixels.size()) return 0;
  std::size_t same = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) same += a.pixels[i] == b.pixels[i];
  return double(same) / double(a.pixels.size());
}

// Failure gives an empty Screenshot, so callers test empty(). It opens a connection of its own, to
// the display that DISPLAY names at that moment.
Screenshot grabScreen(int x, int y, int width, int height) {
  Screenshot shot{x, y, width, height, {}};
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return {};
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(x), std::int16_t(y),
                       std::uint16_t(width), std::uint16_t(height), ~0u),
      nullptr);
  // A 24-bit screen comes as 32-bit pixels, blue first.
  if (image && xcb_get_image_data_length(image) == width * height * 4) {
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    shot.pixels.assign(data, data + std::size_t(width) * height);
    for (auto& p : shot.pixels) p &= 0xFFFFFF;
  }
  std::free(image);
  xcb_disconnect(c);
  if (shot.pixels.empty()) return {};
  return shot;
}

GnomeShellDesktop::GnomeShellDesktop(Options options) {
  const char* binaryDir = std::getenv("QUORVANE_BINARY_DIR");
  if (!binaryDir) throw std::runtime_error("QUORVANE_BINARY_DIR is not set");
  const std::string program = (fs::path(binaryDir) / "tests/support/gnome_shell_session").string();
  fs::create_directories(settingsFolder());

  int in[2], out[2];
  // Close-on-exec keeps our ends out of the helper. If it inherited the write end of its own
  // input, closing control_ could not signal the end to it.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string log = (home_.path() / "session.log").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> argv{program, "--home", home_.path().string(), "--screen", options.screen};
  if (options.keepOverview) argv.push_back("--keep-overview");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Our copies of the helper's ends are closed right after this; otherwise a read on output_ would
  // not report the end when the helper exits.
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  control_ = in[1];
  output_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    failure_ = "gnome_shell_session could not be started";
    return;
  }

  // A loaded machine (sanitizer builds, parallel tests) starts the shell slowly.
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + 150s;
  std::vector<std::pair<std::string, std::string>> variables;
  // A read may bring several lines or part of one. With "DISPLAY=:5", a newline and "REA", one
  // variable is stored and "REA" waits in buffer until the rest arrives. The loop polls only when
  // no whole line is buffered.
  while (!ready_ && failure_.empty()) {
    const auto end = buffer.find('\n');
    if (end == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        failure_ = "the desktop did not start in time";
        break;
      }
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) {
        failure_ = "gnome_shell_session ended";
        break;
      }
      buffer.append(chunk, std::size_t(n));
      continue;
    }
    const std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    if (line == "READY") {
      ready_ = true;
    } else if (line.starts_with("FAILED ")) {
      failure_ = line.substr(7);
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      // Split at the first equals sign, because a bus address has more of them in its value.
      variables.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  if (!ready_) return;

  for (const auto& [name, value] : variables) {
    if (name == "DISPLAY") display_ = value;
    if (name == "DBUS_SESSION_BUS_ADDRESS") sessionBus_ = value;
    env_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  env_.push_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_SESSION_TYPE", "x11"));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_SESSION_DESKTOP", "gnome"));
  env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", std::nullopt));
  env_.push_back(std::make_unique<ScopedEnv>(kDesktopSettingsVariable, settingsFolder().string()));
  // The picture waitForNewTrayIcon compares with. It needs DISPLAY from the loop above and must be
  // taken before a test adds its icon.
  topBar_ = grabScreen(0, 0, screenWidth(options.screen), kTopBarHeight);
  // The settings readers of this process and of the programs it starts find the database in
  // their config folder.
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
    shareDesktopSettings(config);
  } else {
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (home_.path() / "config").string()));
  }
}

GnomeShellDesktop::~GnomeShellDesktop() {
  // GIO's shared session connection (if this process made one) would raise SIGTERM when the
  // desktop's bus goes away.
  if (ready_) {
    // Must run while DBUS_SESSION_BUS_ADDRESS is still set and the bus still lives, so before env_
    // is cleared and control_ closed.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
  }
  env_.clear();
  if (control_ >= 0) ::close(control_);
  // The helper gets about 15 seconds, 1500 waits of 10 ms.
  if (pid_ > 0) {
    // It ends the desktop once its input closes; SIGKILL only if it hangs.
    for (int i = 0; i < 1500 && ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) std::this_thread::sleep_for(10ms);
    // Signal 0 only asks whether the process exists; once the loop has reaped it, this fails and
    // no kill follows.
    if (::kill(pid_, 0) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (output_ >= 0) ::close(output_);
}

GnomeShellDesktop& GnomeShellDesktop::shared() {
  static GnomeShellDesktop desktop;
  // One desktop serves the whole process until exit. An unknown overview state (nullopt) also
  // differs from false, so the shell is asked to close the overview then too.
  if (desktop.ready() && desktop.overviewActive() != false) desktop.setOverviewActive(false);
  return desktop;
}

// Contains the log headings even when failure_ is empty, so ready() tells success, not this text.
std::string GnomeShellDesktop::failure() const {
  return failure_ + "\n--- session\n" + tail(home_.path() / "session.log", 2000) + "\n--- desktop\n" +
         tail(home_.path() / "desktop.log", 2000) + "\n--- shell\n" + tail(home_.path() / "shell.log", 4000);
}

std::string GnomeShellDesktop::shellLog() const { return tail(home_.path() / "shell.log", 1 << 20); }

bool GnomeShellDesktop::setSetting(std::string_view schema, std::string_view key, std::string_view value) const {
  return runCommand({"gsettings", "set", std::string(schema), std::string(key), std::string(value)}).has_value();
}

bool GnomeShellDesktop::resetSetting(std::string_view schema, std::string_view key) const {
  return runCommand({"gsettings", "reset", std::string(schema), std::string(key)}).has_value();
}

// The value comes in gsettings' own notation, without the final newline: a string keeps its single
// quotes.
std::optional<std::string> GnomeShellDesktop::setting(std::string_view schema, std::string_view key) const {
  return runCommand({"gsettings", "get", std::string(schema), std::string(key)});
}

// Gives nullopt when the bus cannot be reached or the call fails or takes over 5 seconds, so false
// means that the shell answered.
std::optional<bool> GnomeShellDesktop::overviewActive() const {
  GDBusConnection* bus = connectToBus(sessionBus_);
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  std::optional<bool> active;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    active = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return active;
}

// The reply to Set is not taken as success: the property is read back up to 500 times with 10 ms
// pauses, and an unreadable state counts as not there yet.
bool GnomeShellDesktop::setOverviewActive(bool active) const {
  GDBusConnection* bus = connectToBus(sessionBus_);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive", g_variant_new_boolean(active)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  for (int i = 0; i < 500; ++i) {
    if (overviewActive() == active) {
      // The slide takes a moment after the state flips.
      std::this_thread::sleep_for(400ms);
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Puts the service file among the session's data files under home_. An earlier copy is replaced;
// an unset variable or a failed copy throws.
void GnomeShellDesktop::installApplicationService() const {
  const char* binaryDir = std::getenv("QUORVANE_BINARY_DIR");
  if (!binaryDir) throw std::runtime_error("QUORVANE_BINARY_DIR is not set");
  const auto services = home_.path() / "data/dbus-1/services";
  fs::create_directories(services);
  fs::copy_file(fs::path(binaryDir) / "share/dbus-1/services/local.quorvane.service",
                services / "local.quorvane.service", fs::copy_options::overwrite_existing);
}

// Finds the bounding box of the pixels that differ from topBar_ and returns its middle: changes
// from x 1700 to 1715 and y 6 to 21 give (1707, 13). Columns left of five eighths of the width are
// ignored, the first 1200 of 1920.
std::optional<ScreenPoint> GnomeShellDesktop::waitForNewTrayIcon(std::chrono::milliseconds timeout) const {
  if (topBar_.empty()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Right of the middle, so the clock's ticking is never taken for an icon.
  const int from = topBar_.width * 5 / 8;
  while (std::chrono::steady_clock::now() < deadline) {
    const Screenshot now = grabScreen(0, 0, topBar_.width, topBar_.height);
    if (!now.empty()) {
      // The bounds start inverted, so with no changed pixel right - left is negative and the size
      // test fails.
      int left = now.width, right = -1, top = now.height, bottom = -1;
      for (int y = 0; y < now.height; ++y) {
        for (int x = from; x < now.width; ++x) {
          if (now.at(x, y) == topBar_.at(x, y)) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      // A new icon is a few pixels on each side; a lone changed pixel is not one.
      if (right - left >= 4 && bottom - top >= 4) return ScreenPoint{(left + right) / 2, (top + bottom) / 2};
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

ScopedDesktopSetting::ScopedDesktopSetting(const GnomeShellDesktop& desktop, std::string schema, std::string key,
                                           std::string_view value)
    : desktop_(desktop), schema_(std::move(schema)), key_(std::move(key)) {
  applied_ = desktop_.setSetting(schema_, key_, value);
}

// Returns the key to its default, not to the value it had before, and does so even if applied_ is
// false. The desktop must still exist then.
ScopedDesktopSetting::~ScopedDesktopSetting() { desktop_.resetSetting(schema_, key_); }

}  // namespace quorvane::testing
