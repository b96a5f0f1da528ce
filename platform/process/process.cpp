#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/process/unique_fd.h"

extern char** environ;

namespace quorvane {

namespace {

// What the helper processes tell the caller through the pipe; each message is one write
// far below PIPE_BUF, so messages never interleave.
struct Message {
  enum Kind : std::int32_t { started, failed };
  std::int32_t kind;
  std::int32_t value;
};

void send(int fd, Message::Kind kind, int value) {
  const Message message{kind, value};
  while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

std::error_code lastError() { return {errno, std::generic_category()}; }

// Only async-signal-safe calls from here on: the caller may have other threads.
[[noreturn]] void execInChild(const char* program, char* const* argv, const char* workingDirectory,
                              int nullFd, int reportFd) {
  ::setpgid(0, 0);
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &dflt, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (nullFd >= 0) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(nullFd, fd);
  }
  // Descriptors we opened without O_CLOEXEC must not leak into another program.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (workingDirectory && ::chdir(workingDirectory) != 0) {
    send(reportFd, Message::failed, errno);
    ::_exit(127);
  }
  ::execve(program, argv, environ);
  send(reportFd, Message::failed, errno);
  ::_exit(127);
}

}  // namespace

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::expected<pid_t, std::error_code> spawnDetached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& argv,
                                                    const SpawnOptions& options) {
  ignoreSigpipe();
  if (!program.is_absolute() || argv.empty()) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }

  // Everything the child needs is prepared before fork: it may not allocate.
  const std::string programText = program.string();
  const std::string workingDirectory = options.workingDirectory.string();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  UniqueFD devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(lastError());
  UniqueFD readEnd(fds[0]), writeEnd(fds[1]);

  const pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(lastError());
  if (middle == 0) {
    const pid_t child = ::fork();
    if (child < 0) {
      send(writeEnd.get(), Message::failed, errno);
      ::_exit(1);
    }
    if (child == 0) {
      execInChild(programText.c_str(), args.data(),
                  workingDirectory.empty() ? nullptr : workingDirectory.c_str(), devNull.get(),
                  writeEnd.get());
    }
    send(writeEnd.get(), Message::started, child);
    ::_exit(0);
  }

  writeEnd.reset();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }

  // The pipe closes when the program has been executed (close-on-exec) or has given up.
  pid_t pid = -1;
  int failure = 0;
  Message message{};
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;
    if (message.kind == Message::started) pid = message.value;
    if (message.kind == Message::failed) failure = message.value;
  }
  if (failure != 0) return std::unexpected(std::error_code(failure, std::generic_category()));
  if (pid < 0) return std::unexpected(std::make_error_code(std::errc::no_child_process));
  return pid;
}

}  // namespace quorvane
