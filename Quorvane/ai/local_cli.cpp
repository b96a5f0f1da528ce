/*
 * Turns a conversation into one prompt, runs a command-line tool on it and streams the tool's
 * answer back. runLocalCLI settles a PATH, finds the executable, builds the arguments, makes a
 * scratch folder and starts the child in it; ToolRun then moves bytes on the calling thread until
 * the child ends or the stop token fires. The answer leaves by two ways, piece by piece through
 * the handler and whole in the result. The scratch folder is declared before the child, so it is
 * removed only after the child object is gone.
 */
#include "Quorvane/ai/local_cli.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Quorvane/ai/scratch_folders.h"
#include "Quorvane/ai/tool_path.h"
#include "platform/process/child_process.h"
#include "shared/raw_enum.h"
#include "shared/text.h"
#include "platform/process/unique_fd.h"

extern char** environ;

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// What is kept of a tool's standard error: only its end is ever shown.
constexpr std::size_t kStandardErrorKept = 64 * 1024;
// Linux refuses a single argument longer than this (MAX_ARG_STRLEN).
constexpr std::size_t kMaximumArgumentBytes = 32 * 4096;

// The cast to unsigned char matters: toupper is undefined for negative values, which the bytes of
// non-ASCII text may be as plain char.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The tool PATH from a task of its own that a cancelled run does not cancel: the probe
// finishes and fills the cache for the next run.
std::optional<std::string> awaitToolPATH(std::stop_token stop) {
  // Owned jointly by the waiting caller and the detached thread, so a cancelled caller can return
  // while the thread still has a valid place to write to.
  struct Shared {
    std::mutex lock;
    std::condition_variable_any ready;
    std::optional<std::string> path;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared] {
    std::string path = resolvedToolPATH();
    std::lock_guard guard(shared->lock);
    shared->path = std::move(path);
    shared->ready.notify_all();
  }).detach();
  std::unique_lock guard(shared->lock);
  // A stop ends the wait with the path still unset, and the empty optional then tells the caller
  // that the run was cancelled. A path that is already there is returned even if a stop was
  // requested.
  shared->ready.wait(guard, stop, [&] { return shared->path.has_value(); });
  return shared->path;
}

// Drops our own values of the three variables before adding the new ones, because with duplicate
// names it would depend on the tool which one counts. The prefixes include the equals sign, so
// TERMINFO=... is still passed on.
std::vector<std::string> toolEnvironment(const std::string& toolPATH) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("PATH=") || text.starts_with("NO_COLOR=") || text.starts_with("TERM=")) {
      continue;
    }
    entries.emplace_back(text);
  }
  entries.push_back("PATH=" + toolPATH);
  entries.emplace_back("NO_COLOR=1");
  entries.emplace_back("TERM=dumb");
  return entries;
}

// "empty" means nothing to read now on a pipe that is still open; "closed" covers both end of file
// and a real read error.
enum class ReadResult { data, empty, closed };

// Makes one successful read of at most 16384 bytes, so callers can look for a stop between chunks.
// The "empty" result needs a non-blocking descriptor; a blocking one would wait here.
ReadResult readSome(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      return ReadResult::data;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::empty;
    return ReadResult::closed;
  }
}

// One run's pipes, read and written from one poll loop, so a chatty standard error or a large
// prompt can never block the tool or us.
class ToolRun {
 public:
  // The child and the handler are held by reference and must outlive this object.
  ToolRun(ChildProcess& child, std::optional<std::string> input, const AIChunkHandler& onChunk,
          std::stop_token stop, std::chrono::milliseconds grace)
      : child_(child),
        input_(std::move(input)),
        onChunk_(onChunk),
        stop_(std::move(stop)),
        grace_(grace),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!input_) child_.standardInput().reset();
  }

  AIResult<std::string> run() {
    // Runs on the thread that requests the stop, or at once if that has already happened. The
    // write makes the eventfd readable and so ends a poll that has no timeout.
    std::stop_callback onStop(stop_, [this] {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    });
    bool outputOpen = child_.standardOutput().get() >= 0;
    std::optional<int> status;
    for (;;) {
      if (stop_.stop_requested()) return cancel();
      // The status comes from the end of the previous turn, so this extra pass picks up what the
      // tool wrote between that turn's read and its exit.
      if (status) {
        // The tool has ended: take what its pipes already hold, and stop there, so a
        // background child that keeps them open cannot hold the run.
        if (outputOpen) readOutput();
        outputOpen = false;
        drainStandardError();
        break;
      }
      waitForActivity(outputOpen);
      if (child_.standardInput().get() >= 0) writeInput();
      drainStandardError();
      if (outputOpen && !readOutput()) {
        outputOpen = false;
        if (stop_.stop_requested()) return cancel();
        deliver(flushUTF8Pending(pending_));
      }
      status = child_.tryWait();
    }
    // The handler may have led to a stop during the last read; checking again keeps a cancelled
    // run from returning as a success.
    if (stop_.stop_requested()) return cancel();
    // If the tool exited before its output closed, this is the only flush of a character cut off
    // at the end.
    deliver(flushUTF8Pending(pending_));
    exitStatus_ = *status;
    return output_;
  }

  // Meaningful only after run() has returned a value; a cancelled run leaves it at 0.
  int exitStatus() const { return exitStatus_; }
  const std::string& standardError() const { return standardError_; }

 private:
  AIResult<std::string> cancel() {
    child_.terminate(grace_);
    return std::unexpected(AIError::cancelled());
  }

  void waitForActivity(bool outputOpen) {
    // Five is the most that can be added below. Closed pipes are left out, and a fully written
    // input is closed by writeInput, since a pipe that stays writable would wake the loop without
    // pause.
    pollfd fds[5];
    nfds_t count = 0;
    if (outputOpen) fds[count++] = {child_.standardOutput().get(), POLLIN, 0};
    if (child_.standardError().get() >= 0) fds[count++] = {child_.standardError().get(), POLLIN, 0};
    if (child_.standardInput().get() >= 0) fds[count++] = {child_.standardInput().get(), POLLOUT, 0};
    if (child_.exitNotifier() >= 0) fds[count++] = {child_.exitNotifier(), POLLIN, 0};
    if (wake_.get() >= 0) fds[count++] = {wake_.get(), POLLIN, 0};
    // Without a pidfd the exit is noticed by looking again now and then.
    const int timeout = child_.exitNotifier() >= 0 && wake_.get() >= 0 ? -1 : 50;
    // Which entry fired is not looked at: run() tries each open pipe after every wake-up. The
    // eventfd is never read back, because a requested stop is final.
    while (::poll(fds, count, timeout) < 0 && errno == EINTR) {
    }
  }

  // False once standard output has closed.
  bool readOutput() {
    for (;;) {
      std::string bytes;
      const ReadResult result = readSome(child_.standardOutput().get(), bytes);
      if (result == ReadResult::empty) return true;
      if (result == ReadResult::closed) {
        child_.standardOutput().reset();
        return false;
      }
      if (stop_.stop_requested()) return true;  // the loop cancels
      deliver(decodeUTF8Chunk(bytes, pending_));
    }
  }

  // The result is built from the very pieces the handler gets, so joined in order they equal it. A
  // read that completes no character yields an empty piece, which is not reported.
  void deliver(const std::string& piece) {
    if (piece.empty()) return;
    output_ += piece;
    if (onChunk_) onChunk_(piece);
  }

  void drainStandardError() {
    while (child_.standardError().get() >= 0) {
      const ReadResult result = readSome(child_.standardError().get(), standardError_);
      // Trimming only past twice the kept size makes the erase at the front rare: beyond 131072
      // bytes, the last 65536 stay.
      if (standardError_.size() > 2 * kStandardErrorKept) {
        standardError_.erase(0, standardError_.size() - kStandardErrorKept);
      }
      if (result == ReadResult::empty) return;
      if (result == ReadResult::closed) child_.standardError().reset();
    }
  }

  // A tool may exit without reading its input; that is not an error of ours.
  void writeInput() {
    // Writes until the pipe is full and remembers the place in inputOffset_, so the loop can read
    // output before the next attempt.
    while (inputOffset_ < input_->size()) {
      const ssize_t n = ::write(child_.standardInput().get(), input_->data() + inputOffset_,
                                input_->size() - inputOffset_);
      if (n > 0) {
        inputOffset_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      break;
    }
    // Reached after the last byte and after a write error alike. Closing is what tells a tool that
    // reads to the end that the prompt is complete; an empty prompt comes straight here.
    child_.standardInput().reset();
  }

  ChildProcess& child_;
  std::optional<std::string> input_;
  std::size_t inputOffset_ = 0;
  const AIChunkHandler& onChunk_;
  std::stop_token stop_;
  std::chrono::milliseconds grace_;
  UniqueFD wake_;
  // The bytes of a character split between two reads, carried from one decoding call to the next.
  std::string pending_;
  std::string output_;
  std::string standardError_;
  int exitStatus_ = 0;
};

}  // namespace

// A "user" message "Hi" followed by an "assistant" message "Hello" gives
// "[USER]\nHi\n\n[ASSISTANT]\nHello".
std::string cliPrompt(const std::vector<AIChatMessage>& messages) {
  std::string prompt;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) prompt += "\n\n";
    prompt += "[" + upper(messages[i].role) + "]\n" + messages[i].content;
  }
  return prompt;
}

CLIInvocation cliArguments(LocalCLIProvider provider, const std::string& prompt) {
  switch (provider) {
    // The one case here with the prompt on the command line, so the one where a long conversation
    // can exceed the argument limit checked in runLocalCLI.
    case LocalCLIProvider::agy:
      return {{"-p", prompt}, std::nullopt};
    case LocalCLIProvider::claude:
      return {{"-p"}, prompt};
    case LocalCLIProvider::codex:
      return {{"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color", "never", "-"},
              prompt};
    case LocalCLIProvider::gemini:
      return {{"-p", "Reply to the conversation above."}, prompt};
  }
  return {};
}

AIResult<std::string> runLocalCLI(const std::vector<AIChatMessage>& messages,
                                  LocalCLIProvider provider, const AIChunkHandler& onChunk,
                                  std::stop_token stop, const LocalCLIOptions& options) {
  const std::string command(rawValue(provider));
  std::string toolPATH;
  if (options.toolPATH) {
    toolPATH = *options.toolPATH;
  } else if (auto path = awaitToolPATH(stop)) {
    toolPATH = std::move(*path);
  } else {
    return std::unexpected(AIError::cancelled());
  }
  const auto executable = findExecutable(command, toolPATH);
  if (!executable) return std::unexpected(AIError(AIClientError::cliNotFound(command)));

  CLIInvocation invocation = cliArguments(provider, cliPrompt(messages));
  for (const auto& argument : invocation.arguments) {
    // The extra 1 is the terminating null byte: 131071 bytes pass, 131072 do not. Checking before
    // the scratch folder exists leaves nothing to clean up.
    if (argument.size() + 1 > kMaximumArgumentBytes) {
      return std::unexpected(AIError(AIClientError::promptTooLong(command)));
    }
  }

  auto scratch = LocalCLIScratchFolder::create(options.temporaryFolder);
  if (!scratch) return std::unexpected(AIError::system(scratch.error()));
  // A run cancelled this early never starts the tool.
  if (stop.stop_requested()) return std::unexpected(AIError::cancelled());

  std::vector<std::string> argv = {*executable};
  argv.insert(argv.end(), invocation.arguments.begin(), invocation.arguments.end());
  ChildProcessOptions spawn;
  spawn.workingDirectory = scratch->path();
  spawn.environment = toolEnvironment(toolPATH);
  spawn.pipeStandardInput = invocation.standardInput.has_value();
  // A tool never outlives us, however we end; this thread waits for it.
  spawn.dieWithParent = true;
  auto child = ChildProcess::start(*executable, argv, spawn);
  if (!child) {
    // Arguments that each fit can still be too long together with the environment, which only
    // shows when the tool is started.
    if (child.error() == std::errc::argument_list_too_long) {
      return std::unexpected(AIError(AIClientError::promptTooLong(command)));
    }
    return std::unexpected(AIError::system(child.error()));
  }

  ToolRun run(*child, std::move(invocation.standardInput), onChunk, stop, options.terminateGrace);
  auto output = run.run();
  if (!output) return output;
  // Both conditions count: a tool that printed an answer and then exited with 1 still has its
  // answer returned, and blank output with status 0 is returned as it is.
  if (run.exitStatus() != 0 && trimWhitespaceAndNewlines(*output).empty()) {
    return std::unexpected(AIError(AIClientError::cliFailed(
        command, run.exitStatus(), decodeUTF8Replacing(run.standardError()))));
  }
  return output;
}

}  // namespace quorvane
