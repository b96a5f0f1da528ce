/*
 * Starts a program with fork and exec, and waits for it, signals it and reaps it. start() prepares
 * everything before the fork, then reads a report pipe that tells it whether exec worked. The
 * child leads its own process group, and signals go to that whole group. That relies on order:
 * once the leader is reaped its id may be reused, so signals must be sent before reaping, and
 * status_ marks that it has happened.
 */
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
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

// Used on our ends alone. The two ends of a pipe have separate flags, so the program still sees
// ordinary blocking streams.
void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// -1 when the kernel or the build has no pidfd; waitUntilEnded then checks at short intervals
// instead.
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

// exit(3) gives 3 and death by SIGKILL gives 9: both kinds share one range of numbers.
int terminationStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  return raw;
}

// Everything the new program's process does between fork and exec. Only async-signal-safe
// calls: the caller may have other threads.
struct ChildSetup {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* workingDirectory;  // null: ours
  int streams[3];                // what becomes standard input, output and error
  int report;                    // close-on-exec; an errno is written here when exec fails
  bool newSession;
  pid_t dieWithParent;           // the parent's pid, or 0
};

[[noreturn]] void failInChild(int report) {
  // Saved first, as the write below can change errno. _exit then ends the child without running
  // the exit handlers or flushing the stdio buffers it copied from the parent.
  const int error = errno;
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void execInChild(const ChildSetup& setup) {
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  // Exec resets handlers by itself but keeps ignored signals ignored, so the program would inherit
  // those without this loop.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &dflt, nullptr);
  }
  if (setup.newSession) {
    ::setsid();
  } else {
    ::setpgid(0, 0);
  }
  if (setup.dieWithParent) {
    // Ended by the kernel when our starting thread ends, however that happens.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after prctl: a parent that ended before the request took effect would trigger no
    // signal, but the child then has another parent.
    if (::getppid() != setup.dieWithParent) ::_exit(127);  // we are already gone
  }
  for (int target = 0; target < 3; ++target) {
    const int source = setup.streams[target];
    // dup2 clears close-on-exec on the copy, but does nothing when both numbers are equal, so
    // there the flag is cleared by hand.
    if (source == target) {
      ::fcntl(target, F_SETFD, 0);
    } else if (::dup2(source, target) < 0) {
      failInChild(setup.report);
    }
  }
  // Descriptors others opened without close-on-exec must not reach the program.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (setup.workingDirectory && ::chdir(setup.workingDirectory) != 0) failInChild(setup.report);
  // The child starts with the parent's fully blocked mask, and exec would pass that on. Unblocked
  // only here, after the handlers were reset, so a pending signal meets its default action.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.program, setup.argv, setup.envp);
  failInChild(setup.report);
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::start(
    const std::filesystem::path& program, const std::vector<std::string>& argv,
    const ChildProcessOptions& options) {
  ignoreSigpipe();
  // execve does not search PATH, and a relative path would be resolved after the child's chdir, in
  // the wrong folder.
  if (!program.is_absolute() || argv.empty()) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }

  UniqueFD devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull.get() < 0) return std::unexpected(lastError());
  std::optional<Pipe> in, out, err;
  for (auto [piped, pipe] : {std::pair{options.pipeStandardInput, &in},
                             std::pair{options.pipeStandardOutput, &out},
                             std::pair{options.pipeStandardError, &err}}) {
    if (!piped) continue;
    auto made = makePipe();
    if (!made) return std::unexpected(made.error());
    *pipe = std::move(*made);
  }
  // Close-on-exec is what makes this work: a successful exec closes the child's write end and the
  // parent reads the end of the pipe, while a failed one sends an errno.
  auto report = makePipe();
  if (!report) return std::unexpected(report.error());

  // Everything the child needs is prepared before fork: it may not allocate.
  const std::string programText = program.string();
  const std::string workingDirectory = options.workingDirectory.string();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // These point into the caller's strings, which outlive the fork and exec. execve takes char* but
  // does not change them.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  // An environment that is given but empty yields just the null entry, so the program gets no
  // variables; none at all falls back to `environ` below.
  if (options.environment) {
    env.reserve(options.environment->size() + 1);
    for (const auto& entry : *options.environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
  }
  const ChildSetup setup{
      programText.c_str(),
      args.data(),
      options.environment ? env.data() : environ,
      workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
      {in ? in->read.get() : devNull.get(), out ? out->write.get() : devNull.get(),
       err ? err->write.get() : devNull.get()},
      report->write.get(),
      options.newSession,
      options.dieWithParent ? ::getpid() : 0,
  };

  // No handler of ours may run in the child between fork and exec.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) execInChild(setup);
  // Kept before the mask is restored, as later calls may overwrite errno.
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return std::unexpected(std::error_code(forkError, std::generic_category()));
  // Also here, so the group exists before anyone signals it.
  if (!options.newSession) ::setpgid(pid, pid);

  // Our copy must go first, or the read below would never see the end of the pipe. The read lasts
  // until exec has succeeded or failed, so after it the child's group or session is set up.
  report->write.reset();
  int childError = 0;
  ssize_t n;
  while ((n = ::read(report->read.get(), &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  // An int is written to a pipe in one piece, so the read gets all of it or nothing. The failed
  // child is reaped here because no ChildProcess will own it.
  if (n == sizeof childError) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(std::error_code(childError, std::generic_category()));
  }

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
    // The child held until now is killed and reaped before its pid is overwritten; otherwise
    // nothing could wait for it any more.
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
    // Signalled before the wait, while the unreaped leader still reserves the group's id. SIGKILL
    // cannot be caught, so the wait that follows is short.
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
  // With WNOHANG, waitpid gives 0 while the program runs and -1 on failure; both leave status_
  // empty.
  if (done == pid_) status_ = terminationStatus(raw);
  return status_;
}

namespace {

// Whether `pid` has ended, leaving it unreaped so its process group stays reserved.
bool hasEnded(pid_t pid) {
  // Zeroed because waitid also succeeds when nothing has ended yet; si_pid is then 0 and does not
  // match.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    // Another error, such as no such child, counts as ended, so callers do not wait out their
    // timeout for it.
    if (errno != EINTR) return true;
  }
  return info.si_pid == pid;
}

bool waitUntilEnded(pid_t pid, int pidfd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looked at before the deadline, so a timeout of 0 still gets one check. Without a pidfd, 25
    // ms means checks at about 0, 10, 20 and 25 ms.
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
  // The wait above left the program unreaped; this collects its status and stores it.
  return tryWait();
}

void ChildProcess::signalGroup(int signal) const {
  // Only while the leader is unreaped: until then its group ID cannot belong to anyone else.
  if (pid_ > 0 && !status_) ::kill(-pid_, signal);
}

int ChildProcess::terminate(std::chrono::milliseconds grace) {
  // Nothing to end: gives the stored status, or 0 when there is no child.
  if (status_ || pid_ <= 0) return status_.value_or(0);
  signalGroup(SIGTERM);
  // The result does not matter, as SIGKILL follows either way. What counts is that this wait does
  // not reap: status_ stays empty and the next signalGroup still reaches the group.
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
