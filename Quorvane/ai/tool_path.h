#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The full path of the first executable file `command` on the ":"-separated `path` (empty
// parts ignored), or none.
std::optional<std::string> findExecutable(std::string_view command, std::string_view path);

struct LoginShellProbeOptions {
  // The shell to ask; empty means $SHELL, else the password database's shell.
  std::filesystem::path shell;
  std::chrono::milliseconds deadline = std::chrono::seconds(3);
};

// The PATH the user's login shell reports (run as "-l -i -c printf ...", stdin from /dev/null,
// in a session of its own), or none when there is no usable shell, it fails, or it takes longer
// than the deadline (its process group is then killed). Blocks the calling thread.
std::optional<std::string> loginShellPATH(const LoginShellProbeOptions& options = {});

// Where the local AI tools are usually installed, in search order; `home` empty means the
// password database's home folder. No folder is tested for existence.
std::vector<std::string> extraToolDirectories(const std::filesystem::path& home = {});

// `entries` without empty strings and repeats, first occurrences kept in order.
std::vector<std::string> dedupePathEntries(const std::vector<std::string>& entries);

// The login shell's PATH followed by extraToolDirectories(), deduplicated and ":"-joined.
// Computed on first use (possibly by two first callers at once; the later result stays) and
// then kept for the life of the process. May block up to the probe's deadline.
std::string resolvedToolPATH();

// The PATH to look tools up on without waiting: the cached tool PATH, or the extra directories
// alone while none is cached (not stored, no probe). For marking which tools are installed.
std::string toolPATHForLookup();

// Computes, off the GUI thread, the search path the local AI tools are started with, so the
// first request does not wait for it. Returns at once.
void prewarmToolPATH();

}  // namespace quorvane
