// How long an action URL takes from its sender to the application's dispatcher, in the ways
// it arrives: the extension's D-Bus Open call, the gdbus command, and `quorvane URL`; warm (the
// application runs) and cold (the call starts it). The baseline is a bare D-Bus round trip to
// the same process (org.freedesktop.DBus.Peer.Ping). Runs the application of a build tree
// headless, on a private session bus, with its own support folder.
//   request_intake_bench <quorvane binary> <service file template> [warm runs] [cold runs]
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/bus_connection.h"

#include "shared/ipc_auth_token.h"
#include "shared/quorvane_action.h"

// Starts a private bus daemon and the application under a temporary folder, then times requests
// from the moment before they are sent to the moment a marker line shows up in the application's
// output. LineReader threads stamp those lines as they arrive, so the main thread may block on a
// reply or an exit without spoiling a sample. Warm runs share one resident instance. Cold runs
// follow once that instance has left the bus, and each waits for the name to be free again before
// the next. The bus, the environment and the preferences must be in place before the processes
// that use them are spawned.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorvane::QuorvaneAction;

// Has to match the application's log text for the action in the URL built in main; otherwise each
// wait runs into its timeout and yields no sample.
constexpr const char* kMarker = "Dispatching arrangeWindows";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Lines of a pipe with the time each one arrived.
class LineReader {
 public:
  explicit LineReader(int fd) : thread_([this, fd] { run(fd); }) {}
  // The thread ends at end of file, so this blocks until every holder of the pipe's write end has
  // closed it, normally by exiting.
  ~LineReader() { thread_.join(); }

  // The arrival time of the next line holding `fragment`, skipping others.
  std::optional<Clock::time_point> next(const std::string& fragment, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    // One deadline covers the whole call, so a stream of other lines does not prolong the wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (!lines_.empty()) {
        // Copied out, because pop_front destroys the element. Lines skipped here are gone for
        // good, so a marker is matched by one call at most.
        auto [at, line] = lines_.front();
        lines_.pop_front();
        if (line.find(fragment) != std::string::npos) return at;
      }
      if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
        // After a timeout or the end of the pipe, lines that arrived in the meantime are still
        // searched before giving up.
        if (lines_.empty()) return std::nullopt;
      }
    }
  }

 private:
  void run(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      // Stamped before splitting and locking, so neither a busy lock nor a late call of next()
      // adds to the time. Lines that came in one read share one stamp.
      const auto at = Clock::now();
      pending.append(buffer, std::size_t(n));
      // A read may end in mid-line: "ab\ncd" queues "ab" and keeps "cd" until its newline arrives.
      // An unfinished last line is not queued.
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(at, pending.substr(0, nl));
        pending.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    ::close(fd);
    // Set under the lock, so a waiter cannot miss the change between testing closed_ and going to
    // sleep.
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<Clock::time_point, std::string>> lines_;
  bool closed_ = false;
  // Declared last so that the mutex, the queue and closed_ exist before the thread starts to use
  // them.
  std::thread thread_;
};

// Starts argv with stderr (and stdout) into a pipe whose read end is returned.
pid_t spawn(const std::vector<std::string>& argv, int* outputFD) {
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFD) {
    // Close-on-exec keeps children spawned later from inheriting this pipe and holding it open.
    // The copies made by dup2 do not carry the flag, so the intended child keeps its output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its own write end after the spawn; while it stayed open the reader would not
  // see end of file.
  if (outputFD) {
    ::close(fds[1]);
    *outputFD = fds[0];
  }
  // posix_spawnp returns the error number itself, with 0 for success.
  return rc == 0 ? pid : -1;
}

// Returns the raw wait status, not the exit code.
int waitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Blocks until the reply or for up to 30 seconds. A floating `parameters` value is consumed by the
// call, so each call needs a new one.
bool call(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
          GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "local.quorvane", "/local/quorvane", interface, method,
                                                parameters, nullptr, flags, 30000, nullptr, &error);
  if (error) {
    std::fprintf(stderr, "call %s failed: %s\n", method, error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

GVariant* openParameters(const std::string& url) {
  const char* uris[] = {url.c_str(), nullptr};
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  // "^as" copies the null-terminated array and "a{sv}" takes the still empty builder: one URL and
  // no platform data, the arguments Open expects.
  return g_variant_new("(^asa{sv})", uris, &data);
}

// Asks the bus daemon rather than the application, so the question itself does not start the
// service.
bool nameOwned(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "local.quorvane"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  // "(b)" writes a gboolean, which is as wide as an int; a C++ bool would be overrun. Without a
  // reply the name counts as not owned.
  gboolean owned = false;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// Polls every 5 ms and gives up after 30 seconds with false.
bool waitName(GDBusConnection* bus, bool owned) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (nameOwned(bus) != owned) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Stats {
  std::vector<double> samples;
  double median() const {
    auto s = samples;
    std::sort(s.begin(), s.end());
    // With an even count this is the upper of the middle two: for 40 samples, index 20, the 21st
    // smallest.
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double min() const { return samples.empty() ? 0 : *std::min_element(samples.begin(), samples.end()); }
};

void report(const char* name, const Stats& stats, double baseline) {
  std::printf("%-46s median %8.3f ms  min %8.3f ms  (%zu runs)  ratio to D-Bus ping %6.1f\n", name,
              stats.median(), stats.min(), stats.samples.size(), baseline > 0 ? stats.median() / baseline : 0);
}

void writePreferences(const fs::path& shared, bool resident) {
  fs::create_directories(shared);
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // process is spawned to read it.
  std::ofstream(shared / "preferences.json")
      << (resident ? R"({"menuBarResident": true})"
                   : R"({"menuBarResident": false, "enableCaptureHotkeys": false, "enableWindowHotkeys": false})");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <quorvane binary> <service file template> [warm runs] [cold runs]\n", argv[0]);
    return 2;
  }
  // The path goes into the service file, where D-Bus wants an absolute one.
  const std::string app = fs::absolute(argv[1]).string();
  const int warmRuns = argc > 3 ? std::atoi(argv[3]) : 40;
  const int coldRuns = argc > 4 ? std::atoi(argv[4]) : 5;
  ::signal(SIGPIPE, SIG_IGN);

  std::string pattern = (fs::temp_directory_path() / "quorvane-intake-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  const fs::path data = root / "data", services = root / "services";
  fs::create_directories(services);
  {
    // The service file of the build, pointed at the binary under test.
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    std::string service = text.str();
    // Swaps the program and keeps its arguments: in "Exec=/usr/bin/x --flag" the ten characters
    // from index 5 up to the space at 15 are replaced. The template's Exec line therefore needs a
    // space after the program.
    const auto exec = service.find("Exec=");
    const auto end = service.find(' ', exec);
    service.replace(exec + 5, end - exec - 5, app);
    std::ofstream(services / "local.quorvane.service") << service;
  }
  std::ofstream(root / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
         "<listen>unix:dir=" << root.string() << "</listen><auth>EXTERNAL</auth><servicedir>" << services.string()
      << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  // Headless: nothing the requests do may reach the user's desktop.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // The bus daemon's output is where a bus-started application writes its log.
  int daemonOut = -1;
  // Spawned after the environment is set, because applications the bus starts inherit the daemon's
  // environment.
  const pid_t daemon = spawn({"dbus-daemon", "--nofork", "--config-file=" + (root / "bus.conf").string(),
                              "--print-address=1"},
                             &daemonOut);
  std::string address;
  // Read byte by byte, so that nothing after the address line is taken away from the LineReader
  // that gets the descriptor next.
  for (char c; ::read(daemonOut, &c, 1) == 1 && c != '\n';) address.push_back(c);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  LineReader daemonLog(daemonOut);
  GDBusConnection* bus = quorvane::testing::connectToBus(address);
  if (!bus) {
    std::fprintf(stderr, "no bus\n");
    return 1;
  }

  const fs::path shared = data / "Quorvane";
  writePreferences(shared, true);
  int instanceOut = -1;
  const pid_t instance = spawn({app, "--login-item"}, &instanceOut);
  LineReader instanceLog(instanceOut);
  // Owning the name shows that calls will be delivered, and the log line that start-up is over;
  // waiting for both keeps start-up out of the warm samples.
  if (!waitName(bus, true) || !instanceLog.next("Quorvane is running", std::chrono::seconds(30))) {
    std::fprintf(stderr, "the application did not start\n");
    return 1;
  }
  quorvane::IPCAuthToken tokens([&] { return shared / ".ipc_token"; });
  // The token comes from the same support folder the application under test uses, so the URL can
  // be built only after that folder is set up.
  const std::string url =
      *QuorvaneAction{QuorvaneAction::ArrangeWindows{quorvane::WindowArrangeAction::center}}.makeURL(
          *tokens.read());

  Stats ping, open, gdbusOpen, forward, forwardExit, coldOpen, coldStart;
  for (int i = 0; i < warmRuns; ++i) {
    auto t0 = Clock::now();
    call(bus, "org.freedesktop.DBus.Peer", "Ping", nullptr);
    ping.samples.push_back(ms(Clock::now() - t0));

    t0 = Clock::now();
    call(bus, "org.freedesktop.Application", "Open", openParameters(url));
    // The sample ends at the reader's time stamp, not when the call returns. Waiting for the
    // marker here also keeps it from being taken for the next request's.
    if (auto at = instanceLog.next(kMarker, std::chrono::seconds(10))) open.samples.push_back(ms(*at - t0));

    t0 = Clock::now();
    const pid_t gdbus = spawn({"gdbus", "call", "--session", "--dest", "local.quorvane", "--object-path",
                               "/local/quorvane", "--method", "org.freedesktop.Application.Open",
                               "['" + url + "']", "{}"},
                              nullptr);
    // Includes starting the gdbus process, as a script calling it would pay.
    if (auto at = instanceLog.next(kMarker, std::chrono::seconds(10))) gdbusOpen.samples.push_back(ms(*at - t0));
    waitExit(gdbus);

    t0 = Clock::now();
    const pid_t second = spawn({app, url}, nullptr);
    if (auto at = instanceLog.next(kMarker, std::chrono::seconds(10))) forward.samples.push_back(ms(*at - t0));
    waitExit(second);
    // Taken after the exit, so it covers the sender's whole life as a shell would see it.
    forwardExit.samples.push_back(ms(Clock::now() - t0));
  }
  ::kill(instance, SIGTERM);
  waitExit(instance);
  // The name must be free, or the first cold call would reach the old instance instead of starting
  // one.
  waitName(bus, false);

  // Cold: not resident, so each run's application quits by itself once the request is served.
  writePreferences(shared, false);
  for (int i = 0; i < coldRuns; ++i) {
    auto t0 = Clock::now();
    call(bus, "org.freedesktop.Application", "Open", openParameters(url));
    // The bus started this application, so its output arrives through the daemon's pipe.
    if (auto at = daemonLog.next(kMarker, std::chrono::seconds(30))) coldOpen.samples.push_back(ms(*at - t0));
    waitName(bus, false);

    int out = -1;
    t0 = Clock::now();
    const pid_t first = spawn({app, url}, &out);
    {
      LineReader log(out);
      if (auto at = log.next(kMarker, std::chrono::seconds(30))) coldStart.samples.push_back(ms(*at - t0));
      // Waited for inside the block: the reader's destructor joins its thread, which needs the
      // writer gone.
      waitExit(first);
    }
    waitName(bus, false);
  }

  const double base = ping.median();
  std::printf("request intake, %s\n", app.c_str());
  report("D-Bus ping round trip (baseline)", ping, base);
  report("warm: D-Bus Open -> dispatcher (extension)", open, base);
  report("warm: gdbus call Open -> dispatcher", gdbusOpen, base);
  report("warm: quorvane URL -> dispatcher", forward, base);
  report("warm: quorvane URL, forwarding process exited", forwardExit, base);
  report("cold: D-Bus Open (bus starts it) -> dispatcher", coldOpen, base);
  report("cold: quorvane URL (becomes it) -> dispatcher", coldStart, base);

  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  ::kill(daemon, SIGTERM);
  waitExit(daemon);
  fs::remove_all(root);
  // The gdbus samples are not required, but zero warm or cold runs count as incomplete and exit
  // with 1.
  const bool complete = !open.samples.empty() && !forward.samples.empty() && !coldOpen.samples.empty() &&
                        !coldStart.samples.empty();
  return complete ? 0 : 1;
}
