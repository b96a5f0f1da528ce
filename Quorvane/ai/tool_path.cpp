/*
 * Works out a PATH for finding command-line tools and looks up executables in it. resolvedToolPATH
 * asks the user's shell for its PATH, appends common install folders, drops repeats and caches the
 * result for the process, so the shell's own order comes first. toolPATHForLookup never starts a
 * shell and makes do with the extra folders while the cache is empty. prewarmToolPATH fills the
 * cache from a background thread.
 */
#include "Quorvane/ai/tool_path.h"

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "Quorvane/ai/utf8_decoding.h"
#include "platform/desktop/xdg_dirs.h"
#include "platform/process/child_process.h"
#include "platform/process/thread_priority.h"
#include "shared/natural_order.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Printed on both sides of the PATH, to tell it from whatever the shell's start-up files print.
constexpr std::string_view kMarker = "__QUORVANE_PATH__";
// A PATH is short; a shell that prints more than this is not telling us one.
constexpr std::size_t kMaximumProbeOutput = std::size_t{1} << 20;
// An interactive shell ignores SIGTERM, so the probe's group is killed soon after.
constexpr std::chrono::milliseconds kProbeKillGrace(100);

// Empty parts are dropped: "/a::/b:" gives "/a" and "/b".
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto colon = path.find(':');
    const std::string_view part = path.substr(0, colon);
    if (!part.empty()) parts.emplace_back(part);
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return parts;
}

std::string joinPath(const std::vector<std::string>& entries) {
  std::string path;
  for (const auto& entry : entries) {
    if (!path.empty()) path += ':';
    path += entry;
  }
  return path;
}

// stat follows links, so a linked tool counts. The regular-file test is needed because X_OK also
// succeeds on folders that may be entered.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

fs::path userShell() {
  if (const auto shell = environmentValue("SHELL")) return *shell;
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small for the entry, so it is doubled until the entry fits.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found && found->pw_shell && found->pw_shell[0] != '\0') return found->pw_shell;
  return {};
}

// Reads what `fd` has now; false at end of file or on a read error.
bool readAvailable(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Beyond the limit bytes are still read but thrown away, so the shell does not get stuck on
      // a full pipe.
      if (out.size() < kMaximumProbeOutput) out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::optional<std::string> pathBetweenMarkers(std::string_view output) {
  const auto first = output.find(kMarker);
  if (first == std::string_view::npos) return std::nullopt;
  const auto start = first + kMarker.size();
  const auto second = output.find(kMarker, start);
  // An empty PATH between the markers counts as no answer.
  if (second == std::string_view::npos || second == start) return std::nullopt;
  return std::string(output.substr(start, second - start));
}

std::mutex& toolPATHLock() {
  static auto* lock = new std::mutex;  // never destroyed: a warm-up may outlive main
  return *lock;
}

// Use the reference only while holding toolPATHLock().
std::optional<std::string>& cachedToolPATH() {
  static auto* cache = new std::optional<std::string>;
  return *cache;
}

}  // namespace

std::optional<std::string> findExecutable(std::string_view command, std::string_view path) {
  if (command.empty()) return std::nullopt;
  for (const auto& part : splitPath(path)) {
    std::string candidate = part + "/" + std::string(command);
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> loginShellPATH(const LoginShellProbeOptions& options) {
  const fs::path shell = options.shell.empty() ? userShell() : options.shell;
  if (shell.empty() || !shell.is_absolute() || !isExecutableFile(shell.string())) {
    return std::nullopt;
  }
  // The shell expands $PATH itself, after its start-up files have run. The value goes in through
  // %s, so a percent sign in it is not taken as a format.
  const std::string command =
      "printf '" + std::string(kMarker) + "%s" + std::string(kMarker) + "' \"$PATH\"";
  ChildProcessOptions spawn;
  spawn.pipeStandardError = false;
  // No terminal and no input: an interactive shell can neither wait for a key nor take the tty.
  spawn.newSession = true;
  spawn.dieWithParent = true;
  auto child = ChildProcess::start(shell, {shell.string(), "-l", "-i", "-c", command}, spawn);
  if (!child) return std::nullopt;

  std::string output;
  // The steady clock keeps a change of the system time from moving the deadline.
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  bool outputOpen = true;
  for (;;) {
    // Checked before the deadline, so a shell that has already ended still counts even when time
    // is up.
    if (child->tryWait()) {
      // Whatever is already in the pipe; a background child that keeps it open is not awaited.
      if (outputOpen) readAvailable(child->standardOutput().get(), output);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast rounds down, so less than a millisecond left counts as expired. Output read so far
    // is dropped.
    if (left.count() <= 0) {
      child->terminate(kProbeKillGrace);
      return std::nullopt;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (outputOpen) fds[count++] = {child->standardOutput().get(), POLLIN, 0};
    if (child->exitNotifier() >= 0) fds[count++] = {child->exitNotifier(), POLLIN, 0};
    // With an exit notifier the poll can sleep until the deadline; without one the exit is looked
    // for at least every 10 ms.
    const int timeout = child->exitNotifier() >= 0 ? static_cast<int>(left.count())
                                                   : static_cast<int>(std::min<long>(left.count(), 10));
    ::poll(fds, count, timeout);
    // After the output closes, the loop goes on waiting for the exit. The closed pipe must leave
    // the poll set, or poll would return at once each time.
    if (outputOpen && !readAvailable(child->standardOutput().get(), output)) {
      outputOpen = false;
      child->standardOutput().reset();
    }
  }
  return pathBetweenMarkers(decodeUTF8Replacing(output));
}

std::vector<std::string> extraToolDirectories(const fs::path& homeOverride) {
  fs::path home = homeOverride;
  if (home.empty()) home = passwordDatabaseHome().value_or(homeFolder());
  std::string h = home.string();
  while (h.size() > 1 && h.ends_with('/')) h.pop_back();

  std::vector<std::string> directories = {
      "/home/linuxbrew/.linuxbrew/bin",
      "/usr/local/bin",
      h + "/.local/bin",
      h + "/.npm-global/bin",
      h + "/.volta/bin",
      h + "/.bun/bin",
      h + "/.asdf/shims",
      h + "/.local/share/mise/shims",
      h + "/.cargo/bin",
  };
  const std::string nvm = h + "/.nvm/versions/node";
  std::vector<std::string> versions;
  std::error_code ec;
  // A missing folder sets ec, and the list of versions simply stays empty.
  for (fs::directory_iterator it(nvm, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with('v')) versions.push_back(std::move(name));
  }
  // Highest version first: v20.1.0 comes before v9.0.0, which plain text order would put the other
  // way round.
  std::sort(versions.begin(), versions.end(),
            [](const std::string& a, const std::string& b) { return naturalCompare(a, b) > 0; });
  for (const auto& version : versions) directories.push_back(nvm + "/" + version + "/bin");
  // The system folders come last, so a tool installed in one of the folders above is found before
  // a system one of the same name.
  for (const char* system : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    directories.emplace_back(system);
  }
  return directories;
}

// The first occurrence keeps its place. Entries are compared as text, so "/bin" and "/bin/" both
// stay.
std::vector<std::string> dedupePathEntries(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    if (entry.empty() || std::find(kept.begin(), kept.end(), entry) != kept.end()) continue;
    kept.push_back(entry);
  }
  return kept;
}

std::string resolvedToolPATH() {
  {
    std::lock_guard guard(toolPATHLock());
    if (cachedToolPATH()) return *cachedToolPATH();
  }
  // Computed outside the lock: the probe may take seconds.
  std::vector<std::string> entries;
  if (const auto shellPATH = loginShellPATH()) entries = splitPath(*shellPATH);
  for (auto& directory : extraToolDirectories()) entries.push_back(std::move(directory));
  std::string path = joinPath(dedupePathEntries(entries));
  std::lock_guard guard(toolPATHLock());
  // Two callers that both found the cache empty each run a probe, and the later one overwrites the
  // entry. A result without the shell's part is cached too, so a failed probe is not repeated.
  cachedToolPATH() = path;
  return path;
}

std::string toolPATHForLookup() {
  std::lock_guard guard(toolPATHLock());
  if (cachedToolPATH()) return *cachedToolPATH();
  // Not stored, so a later resolvedToolPATH() still asks the shell.
  return joinPath(dedupePathEntries(extraToolDirectories()));
}

void prewarmToolPATH() {
  std::thread([] {
    lowerCurrentThreadPriority(ThreadPriority::utility);
    resolvedToolPATH();
  }).detach();
}

}  // namespace quorvane
