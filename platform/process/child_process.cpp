#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/process/process.h"

extern char** environ;

namespace quorvane {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

struct Pipe {
  UniqueFD read, write;
};

std::expected<Pipe, std::error_code> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(lastError());
  return Pipe{UniqueFD(fds[0]), UniqueFD(fds[1])};
}

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

int terminationStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  return raw;
}

// RAII for the spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::start(
    const std::filesystem::path& program, const std::vector<std::string>& argv,
    const ChildProcessOptions& options) {
  ignoreSigpipe();
  if (!program.is_absolute() || argv.empty()) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }

  SpawnSetup setup;
  std::optional<Pipe> in, out, err;
  auto connect = [&](bool piped, std::optional<Pipe>& pipe, int target, bool childReads)
      -> std::expected<void, std::error_code> {
    if (!piped) {
      posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                       childReads ? O_RDONLY : O_WRONLY, 0);
      return {};
    }
    auto made = makePipe();
    if (!made) return std::unexpected(made.error());
    pipe = std::move(*made);
    posix_spawn_file_actions_adddup2(&setup.actions,
                                     childReads ? pipe->read.get() : pipe->write.get(), target);
    return {};
  };
  if (auto r = connect(options.pipeStandardInput, in, STDIN_FILENO, true); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = connect(options.pipeStandardOutput, out, STDOUT_FILENO, false); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = connect(options.pipeStandardError, err, STDERR_FILENO, false); !r) {
    return std::unexpected(r.error());
  }
  // Descriptors others opened without close-on-exec must not reach the program.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
  }

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.newSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attributes, 0);
  }
  posix_spawnattr_setflags(&setup.attributes, flags);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (options.environment) {
    env.reserve(options.environment->size() + 1);
    for (const auto& entry : *options.environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
  }

  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                   args.data(), options.environment ? env.data() : environ);
  if (failed != 0) return std::unexpected(std::error_code(failed, std::generic_category()));

  ChildProcess child;
  child.pid_ = pid;
  child.pidfd_ = UniqueFD(openPidfd(pid));
  if (in) {
    child.stdin_ = std::move(in->write);
    setNonBlocking(child.stdin_.get());
  }
  if (out) {
    child.stdout_ = std::move(out->read);
    setNonBlocking(child.stdout_.get());
  }
  if (err) {
    child.stderr_ = std::move(err->read);
    setNonBlocking(child.stderr_.get());
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (pid_ > 0 && !status_) {
    signalGroup(SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  status_.reset();
}

std::optional<int> ChildProcess::tryWait() {
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid_) status_ = terminationStatus(raw);
  return status_;
}

namespace {

// Whether `pid` has ended, leaving it unreaped so its process group stays reserved.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid == pid;
}

bool waitUntilEnded(pid_t pid, int pidfd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (hasEnded(pid)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd >= 0) {
      pollfd fd{pidfd, POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

}  // namespace

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  if (!waitUntilEnded(pid_, pidfd_.get(), timeout)) return std::nullopt;
  return tryWait();
}

void ChildProcess::signalGroup(int signal) const {
  // Only while the leader is unreaped: until then its group ID cannot belong to anyone else.
  if (pid_ > 0 && !status_) ::kill(-pid_, signal);
}

int ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (status_ || pid_ <= 0) return status_.value_or(0);
  signalGroup(SIGTERM);
  waitUntilEnded(pid_, pidfd_.get(), grace);
  // Also when the leader went at once: whatever it started and left in its group goes too.
  signalGroup(SIGKILL);
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = terminationStatus(raw);
  return *status_;
}

}  // namespace quorvane
