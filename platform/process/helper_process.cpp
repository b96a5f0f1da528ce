#include "platform/process/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/process/process.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

struct FrameHeader {
  std::uint32_t kind = 0;
  std::uint32_t reserved = 0;
  std::uint64_t id = 0;
  std::uint64_t size = 0;
};
static_assert(sizeof(FrameHeader) == 24);

// Far above any picture or page we send, far below what would exhaust memory.
constexpr std::uint64_t kMaximumFrame = std::uint64_t{1} << 30;

// Writes the whole of `parts` to `fd`, waiting while a non-blocking pipe is full.
bool writeAll(int fd, std::vector<iovec> parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    const ssize_t n = ::writev(fd, parts.data() + first, int(std::min<std::size_t>(parts.size() - first, IOV_MAX)));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      pollfd wait{fd, POLLOUT, 0};
      if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    auto left = std::size_t(n);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < parts.size()) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

bool writeFrame(int fd, std::uint32_t kind, std::uint64_t id, std::span<const std::string_view> payload) {
  FrameHeader header{kind, 0, id, 0};
  for (std::string_view part : payload) header.size += part.size();
  std::vector<iovec> parts{{&header, sizeof header}};
  for (std::string_view part : payload) {
    if (!part.empty()) parts.push_back({const_cast<char*>(part.data()), part.size()});
  }
  return writeAll(fd, std::move(parts));
}

// Frames as bytes arrive.
class FrameReader {
 public:
  // Appends what was read; false once the stream holds something that is not a frame.
  bool add(const char* data, std::size_t size) {
    buffer_.append(data, size);
    return !broken();
  }
  // The next whole frame, if one has arrived.
  std::optional<std::pair<FrameHeader, std::string>> next() {
    FrameHeader header;
    const std::size_t held = buffer_.size() - start_;
    if (held >= sizeof header) std::memcpy(&header, buffer_.data() + start_, sizeof header);
    if (held < sizeof header || header.size > kMaximumFrame || held - sizeof header < header.size) {
      // What is left is the start of a frame: kept at the front for the bytes to come.
      buffer_.erase(0, start_);
      start_ = 0;
      return std::nullopt;
    }
    std::string payload = buffer_.substr(start_ + sizeof header, header.size);
    start_ += sizeof header + header.size;
    return std::pair{header, std::move(payload)};
  }
  bool broken() const {
    if (buffer_.size() - start_ < sizeof(FrameHeader)) return false;
    FrameHeader header;
    std::memcpy(&header, buffer_.data() + start_, sizeof header);
    return header.size > kMaximumFrame;
  }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

constexpr std::size_t kReadChunk = 256 * 1024;

// How long a helper told to end (its input closed) may take before it is killed.
constexpr std::chrono::seconds kEndingGrace{2};

}  // namespace

struct HelperProcess::Session {
  struct Pending {
    std::optional<HelperMessage> answer;
    std::string failure;
    bool done = false;
    Clock::time_point deadline;
  };
  explicit Session(ChildProcess started) : child(std::move(started)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead = UniqueFD(fds[0]);
      wakeWrite = UniqueFD(fds[1]);
    }
  }
  // Makes its reader look again at deadlines and idleness.
  void wake() const {
    const char byte = 0;
    if (wakeWrite.get() >= 0) (void)!::write(wakeWrite.get(), &byte, 1);
  }

  ChildProcess child;
  UniqueFD wakeRead, wakeWrite;
  // Guards writes to the helper's input and its closing.
  std::mutex writeLock;
  int input = -1;
  // The rest is guarded by the owner's lock.
  std::map<std::uint64_t, Pending*> pending;
  std::size_t holds = 0;
  Clock::time_point lastActivity = Clock::now();
  bool ended = false;  // takes no more requests
  HelperProcess* owner = nullptr;
};

HelperProcess::Hold::~Hold() {
  if (!session_) return;
  std::lock_guard guard(session_->owner->lock_);
  --session_->holds;
  session_->lastActivity = Clock::now();
  session_->wake();
}

HelperProcess::Hold& HelperProcess::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    Hold gone(std::move(*this));
    session_ = std::move(other.session_);
  }
  return *this;
}

HelperProcess::HelperProcess(Settings settings) : settings_(std::move(settings)) {}

HelperProcess::~HelperProcess() { stop(); }

std::expected<std::shared_ptr<HelperProcess::Session>, std::string> HelperProcess::sessionLocked() {
  if (stopped_) return std::unexpected("was stopped");
  if (current_ && !current_->ended) return current_;
  ChildProcessOptions options;
  options.pipeStandardInput = true;
  options.pipeStandardOutput = true;
  options.pipeStandardError = false;
  std::vector<std::string> argv{settings_.program.filename().string()};
  argv.insert(argv.end(), settings_.arguments.begin(), settings_.arguments.end());
  auto child = ChildProcess::start(settings_.program, argv, options);
  if (!child) return std::unexpected("could not start (" + settings_.program.string() + "): " + child.error().message());
  auto session = std::make_shared<Session>(std::move(*child));
  session->owner = this;
  session->input = session->child.standardInput().get();
  current_ = session;
  sessions_.push_back(session);
  std::thread([this, session] { serve(session); }).detach();
  return session;
}

void HelperProcess::serve(const std::shared_ptr<Session>& session) {
  const int output = session->child.standardOutput().get();
  FrameReader frames;
  std::string chunk(kReadChunk, '\0');
  std::string why = "ended unexpectedly";
  // Set when the helper must be killed: it stopped answering, or did not end once told to.
  bool kill = false;
  std::optional<Clock::time_point> closedAt;
  for (;;) {
    Clock::duration wait = settings_.idleExit;
    bool closing = false;
    {
      std::lock_guard guard(lock_);
      const auto now = Clock::now();
      if (!session->ended && session->pending.empty() && session->holds == 0) {
        wait = session->lastActivity + settings_.idleExit - now;
        if (wait <= Clock::duration::zero()) {
          // Idle: no more requests go to it, and the end of its input ends it.
          retireLocked(session);
          why = "ended for idleness";
        }
      }
      for (const auto& [id, pending] : session->pending) {
        if (pending->deadline <= now) {
          why = "did not answer in time";
          kill = true;
        }
        wait = std::min(wait, pending->deadline - now);
      }
      if (kill) {
        retireLocked(session);
        break;
      }
      if (session->ended) {
        closing = true;
        if (!closedAt) closedAt = now;
        wait = *closedAt + kEndingGrace - now;
        if (wait <= Clock::duration::zero()) {
          kill = true;
          break;
        }
      }
    }
    // A writer still busy: looked at again shortly.
    if (closing && !closeInput(*session, false)) wait = std::min<Clock::duration>(wait, std::chrono::milliseconds(50));
    pollfd ready[2] = {{output, POLLIN, 0}, {session->wakeRead.get(), POLLIN, 0}};
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Clock::duration::zero()));
    const int got = ::poll(ready, 2, int(std::min<std::int64_t>(ms.count(), std::numeric_limits<int>::max())));
    if (got < 0 && errno != EINTR) break;
    if (ready[1].revents != 0) {
      char drained[64];
      while (::read(session->wakeRead.get(), drained, sizeof drained) > 0) {
      }
    }
    if (got <= 0 || ready[0].revents == 0) continue;
    const ssize_t n = ::read(output, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    if (!frames.add(chunk.data(), std::size_t(n))) {
      why = "sent something that is not an answer";
      kill = true;
      break;
    }
    std::lock_guard guard(lock_);
    while (auto frame = frames.next()) {
      auto found = session->pending.find(frame->first.id);
      if (found == session->pending.end()) continue;
      found->second->answer = HelperMessage{frame->first.kind, std::move(frame->second)};
      found->second->done = true;
      session->pending.erase(found);
      session->lastActivity = Clock::now();
    }
    answered_.notify_all();
  }
  // Killed first, so a writer blocked on its full input gets an error and lets go; one still
  // writing to a helper that closed its output but reads nothing is the same.
  if (!kill && !closeInput(*session, false)) kill = true;
  if (kill) session->child.signalGroup(SIGKILL);
  {
    std::lock_guard guard(lock_);
    retireLocked(session);
    for (auto& [id, pending] : session->pending) {
      pending->failure = why;
      pending->done = true;
    }
    session->pending.clear();
    answered_.notify_all();
  }
  closeInput(*session, true);
  if (kill) {
    session->child.terminate(std::chrono::milliseconds(0));
  } else if (!session->child.waitFor(kEndingGrace)) {
    // It has closed its output, so it is ending, or ends at the end of its input.
    session->child.terminate(std::chrono::milliseconds(200));
  }
  std::lock_guard guard(lock_);
  std::erase(sessions_, session);
  ended_.notify_all();
}

// It takes no more requests: the next one starts another helper.
void HelperProcess::retireLocked(const std::shared_ptr<Session>& session) {
  session->ended = true;
  if (current_ == session) current_.reset();
}

bool HelperProcess::closeInput(Session& session, bool waitForWriter) {
  std::unique_lock write(session.writeLock, std::defer_lock);
  // A request being written to a helper that reads nothing holds the lock until it is killed.
  if (waitForWriter) {
    write.lock();
  } else if (!write.try_lock()) {
    return false;
  }
  session.child.standardInput().reset();
  session.input = -1;
  return true;
}

std::expected<HelperMessage, std::string> HelperProcess::exchange(std::uint32_t kind,
                                                                  std::span<const std::string_view> parts,
                                                                  std::chrono::milliseconds within, Hold* hold) {
  Session::Pending pending;
  std::shared_ptr<Session> session;
  std::uint64_t id = 0;
  {
    std::lock_guard guard(lock_);
    auto got = sessionLocked();
    if (!got) return std::unexpected(got.error());
    session = *got;
    id = nextID_++;
    pending.deadline = Clock::now() + within;
    session->pending[id] = &pending;
    session->lastActivity = Clock::now();
    if (hold) {
      ++session->holds;
      hold->session_ = session;
    }
  }
  session->wake();
  bool written = false;
  {
    std::lock_guard write(session->writeLock);
    written = session->input >= 0 && writeFrame(session->input, kind, id, parts);
  }
  std::unique_lock guard(lock_);
  if (!written) {
    // Its input took no request, so it has died or is ending, even if its reader has not yet
    // seen the end of its output.
    retireLocked(session);
    session->wake();
    if (!pending.done) {
      session->pending.erase(id);
      pending.done = true;
      pending.failure = "ended unexpectedly";
    }
  }
  answered_.wait(guard, [&] { return pending.done; });
  guard.unlock();
  if (!pending.answer) {
    if (hold) *hold = Hold();
    return std::unexpected(pending.failure);
  }
  return std::move(*pending.answer);
}

std::expected<HelperMessage, std::string> HelperProcess::call(std::uint32_t kind,
                                                              std::span<const std::string_view> parts,
                                                              std::optional<std::chrono::milliseconds> within) {
  return exchange(kind, parts, within.value_or(settings_.answerWithin), nullptr);
}

std::expected<HelperMessage, std::string> HelperProcess::call(std::uint32_t kind, std::string_view payload) {
  return exchange(kind, std::span(&payload, 1), settings_.answerWithin, nullptr);
}

std::expected<std::pair<HelperMessage, HelperProcess::Hold>, std::string> HelperProcess::callAndHold(
    std::uint32_t kind, std::string_view payload) {
  Hold hold;
  auto answer = exchange(kind, std::span(&payload, 1), settings_.answerWithin, &hold);
  if (!answer) return std::unexpected(answer.error());
  return std::pair{std::move(*answer), std::move(hold)};
}

std::expected<void, std::string> HelperProcess::post(std::uint32_t kind, std::string_view payload) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard guard(lock_);
    auto got = sessionLocked();
    if (!got) return std::unexpected(got.error());
    session = *got;
    session->lastActivity = Clock::now();
  }
  bool written = false;
  {
    std::lock_guard write(session->writeLock);
    written = session->input >= 0 && writeFrame(session->input, kind, 0, std::span(&payload, 1));
  }
  if (!written) {
    std::lock_guard guard(lock_);
    retireLocked(session);
    session->wake();
    return std::unexpected("ended unexpectedly");
  }
  return {};
}

void HelperProcess::postTo(const Hold& hold, std::uint32_t kind, std::string_view payload) {
  if (!hold.session_) return;
  std::lock_guard write(hold.session_->writeLock);
  if (hold.session_->input >= 0) writeFrame(hold.session_->input, kind, 0, std::span(&payload, 1));
}

std::optional<pid_t> HelperProcess::pid() const {
  std::lock_guard guard(lock_);
  if (!current_ || current_->ended) return std::nullopt;
  return current_->child.pid();
}

void HelperProcess::stop() {
  std::unique_lock guard(lock_);
  stopped_ = true;
  for (const auto& session : sessions_) session->ended = true;
  current_.reset();
  const auto sessions = sessions_;
  guard.unlock();
  // The end of its input ends a helper; its reader then fails what was in flight, and kills
  // one that does not end.
  for (const auto& session : sessions) session->wake();
  guard.lock();
  ended_.wait(guard, [&] { return sessions_.empty(); });
  stopped_ = false;
}

void serveHelperRequests(int in, int out, const HelperHandler& handler) {
  ignoreSigpipe();
  // Requests still running when the input ends may outlive this call.
  auto handle = std::make_shared<const HelperHandler>(handler);
  auto writeLock = std::make_shared<std::mutex>();
  FrameReader frames;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !frames.add(chunk.data(), std::size_t(n))) return;
    while (auto frame = frames.next()) {
      std::thread([handle, out, writeLock, header = frame->first, payload = std::move(frame->second)]() mutable {
        auto answer = (*handle)(HelperMessage{header.kind, std::move(payload)});
        if (!answer) return;
        const std::string_view body = answer->payload;
        std::lock_guard guard(*writeLock);
        writeFrame(out, answer->kind, header.id, std::span(&body, 1));
      }).detach();
    }
  }
}

}  // namespace quorvane
