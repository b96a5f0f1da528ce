#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvane {

// One message between a program and its helper: a kind both sides agree on, and bytes.
struct HelperMessage {
  std::uint32_t kind = 0;
  std::string payload;
};

// A helper program started when work comes and ended after an idle time, so whatever it
// loaded and touched goes back to the system with it. Requests and answers travel as frames
// over the helper's standard input and output; several requests may be in flight at once, from
// any thread, and are answered in any order. A helper that cannot start or that ends (crashes,
// is killed) fails the requests waiting on it; the next request starts a new one.
class HelperProcess {
 public:
  struct Settings {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // Ended once this long passed with no request in flight and nothing held.
    std::chrono::milliseconds idleExit{std::chrono::seconds(60)};
    // A request not answered within this time means the helper hangs: it is killed, and the
    // requests in flight on it fail.
    std::chrono::milliseconds answerWithin{std::chrono::minutes(2)};
  };
  explicit HelperProcess(Settings settings);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  struct Session;
  // Keeps the helper it was taken on from ending for idleness (state lives in it, an open
  // document); that helper may still end otherwise.
  class Hold {
   public:
    Hold() = default;
    ~Hold();
    Hold(Hold&&) noexcept = default;
    Hold& operator=(Hold&&) noexcept;
    explicit operator bool() const { return session_ != nullptr; }

   private:
    friend class HelperProcess;
    std::shared_ptr<Session> session_;
  };

  // Sends a request whose payload is the parts one after another, and waits for its answer.
  // The error says why there is none, as what the helper did ("ended unexpectedly").
  std::expected<HelperMessage, std::string> call(std::uint32_t kind, std::span<const std::string_view> parts,
                                                 std::optional<std::chrono::milliseconds> within = {});
  std::expected<HelperMessage, std::string> call(std::uint32_t kind, std::string_view payload);
  // The same, holding the helper that answers until the hold goes.
  std::expected<std::pair<HelperMessage, Hold>, std::string> callAndHold(std::uint32_t kind, std::string_view payload);
  // Sends a message the helper does not answer; starts the helper when none runs.
  std::expected<void, std::string> post(std::uint32_t kind, std::string_view payload);
  // Sends a message only to the helper that `hold` holds, if it still runs.
  void postTo(const Hold& hold, std::uint32_t kind, std::string_view payload);

  // The running helper's process ID.
  std::optional<pid_t> pid() const;
  // Ends the helper now; requests in flight fail.
  void stop();

 private:
  std::expected<std::shared_ptr<Session>, std::string> sessionLocked();
  std::expected<HelperMessage, std::string> exchange(std::uint32_t kind, std::span<const std::string_view> parts,
                                                     std::chrono::milliseconds within, Hold* hold);
  void serve(const std::shared_ptr<Session>& session);
  void retireLocked(const std::shared_ptr<Session>& session);
  static bool closeInput(Session& session, bool waitForWriter);

  const Settings settings_;
  mutable std::mutex lock_;
  std::condition_variable answered_;
  std::condition_variable ended_;
  std::shared_ptr<Session> current_;
  std::vector<std::shared_ptr<Session>> sessions_;  // not yet fully ended
  std::uint64_t nextID_ = 1;
  bool stopped_ = false;
};

// The helper's side: reads requests from `in` until it ends, runs `handle` for each on a
// thread of its own and writes the answers it gives to `out` (no answer: none is written).
using HelperHandler = std::function<std::optional<HelperMessage>(const HelperMessage&)>;
void serveHelperRequests(int in, int out, const HelperHandler& handle);

// Payloads: values in this machine's byte order, strings with their length first. A reader
// fails (and stays failed) on anything short or out of bounds.
class PayloadWriter {
 public:
  template <typename T>
    requires std::is_trivially_copyable_v<T>
  PayloadWriter& put(const T& value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  PayloadWriter& putString(std::string_view text) {
    put(std::uint64_t(text.size()));
    bytes_.append(text);
    return *this;
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
    requires std::is_trivially_copyable_v<T>
  bool get(T& value) {
    if (!ok_ || bytes_.size() < sizeof value) return ok_ = false;
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return true;
  }
  bool getString(std::string& text) {
    std::uint64_t size = 0;
    if (!get(size) || bytes_.size() < size) return ok_ = false;
    text.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }
  // The next `size` bytes, not copied.
  bool getBytes(std::size_t size, std::string_view& out) {
    if (!ok_ || bytes_.size() < size) return ok_ = false;
    out = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return true;
  }
  std::size_t left() const { return bytes_.size(); }
  bool ok() const { return ok_; }

 private:
  std::string_view bytes_;
  bool ok_ = true;
};

}  // namespace quorvane
