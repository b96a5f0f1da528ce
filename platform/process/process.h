#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane {

// Makes a write to a closed pipe fail with EPIPE instead of ending the process. Idempotent;
// every spawn calls it.
void ignoreSigpipe();

struct SpawnOptions {
  // The new program's working folder; empty keeps ours.
  std::filesystem::path workingDirectory;
};

// Runs `program` (an absolute path) with exactly `argv` (argv[0] included): never a shell, so
// every element arrives as one argument whatever it holds. The program gets its own process
// group, default signal handling, stdin, stdout and stderr on /dev/null (what it prints is not
// ours to log) and none of our other descriptors; it is not our child (an intermediate process
// exits at once), so nothing has to reap it.
// Returns the program's process ID once it has been executed; a program that cannot be
// executed or a working folder that cannot be entered is the error, reported before return.
std::expected<pid_t, std::error_code> spawnDetached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& argv,
                                                    const SpawnOptions& options = {});

}  // namespace quorvane
