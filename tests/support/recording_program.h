#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// What a recording program saw when it ran.
struct ProgramRun {
  std::filesystem::path workingDirectory;
  // Its arguments after argv[0], byte for byte.
  std::vector<std::string> arguments;
  long pid = 0;
  long processGroup = 0;
};

// Writes an executable script at `program` that records its working folder, arguments,
// process ID and process group into `record` (replaced atomically) and exits; stands in for a
// terminal or an editor.
void writeRecordingProgram(const std::filesystem::path& program,
                           const std::filesystem::path& record);

// Waits for `record` to appear (programs run detached) and reads it; nothing on time-out.
std::optional<ProgramRun> waitForRun(const std::filesystem::path& record,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace quorvane::testing
