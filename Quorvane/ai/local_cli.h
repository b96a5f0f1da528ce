#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Quorvane/ai/ai_client.h"
#include "Quorvane/ai/utf8_decoding.h"
#include "shared/preferences.h"

namespace quorvane {

// How one tool is started: its arguments after the program name, and the text written to its
// standard input (none: standard input is the null device).
struct CLIInvocation {
  std::vector<std::string> arguments;
  std::optional<std::string> standardInput;
  bool operator==(const CLIInvocation&) const = default;
};

// The conversation as one prompt: "[ROLE]\n" + content per message, joined by blank lines.
std::string cliPrompt(const std::vector<AIChatMessage>& messages);
CLIInvocation cliArguments(LocalCLIProvider provider, const std::string& prompt);

struct LocalCLIOptions {
  // The PATH to find and start the tool with; none means resolvedToolPATH().
  std::optional<std::string> toolPATH;
  // Where the scratch folder goes; empty means the user's temporary folder.
  std::filesystem::path temporaryFolder;
  // After a cancel: SIGTERM to the tool's process group, SIGKILL after this.
  std::chrono::milliseconds terminateGrace = std::chrono::seconds(1);
};

// Answers `messages` with the local tool `provider`, started in a scratch folder of its own
// (0700, removed whatever happens) with PATH = the tool PATH, NO_COLOR=1 and TERM=dumb. Each
// piece of its standard output goes to `onChunk` as it arrives; returns the whole output.
// A non-zero exit with blank output is cliFailed with the tool's standard error. Blocks the
// calling thread (not the GUI thread); `stop` ends the tool's whole process group and returns
// AIErrorKind::cancelled.
AIResult<std::string> runLocalCLI(const std::vector<AIChatMessage>& messages,
                                  LocalCLIProvider provider, const AIChunkHandler& onChunk = {},
                                  std::stop_token stop = {}, const LocalCLIOptions& options = {});

}  // namespace quorvane
