#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scoped_env.h"

namespace quorvane::testing {

// A session bus of the test's own: a private dbus-daemon with the standard session
// configuration (so it activates services from $XDG_DATA_HOME/dbus-1/services), and
// DBUS_SESSION_BUS_ADDRESS pointing at it while the object lives. Tests that own well-known
// names run in parallel without meeting. Create it before the process first touches the bus.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // False when no daemon could be started; address() is empty then.
  bool running() const { return pid_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }

  // Puts the build tree's service file for the application into $XDG_DATA_HOME/dbus-1/services,
  // so a call to local.quorvane starts the built binary.
  void installApplicationService() const;

  bool nameHasOwner(std::string_view name) const;
  bool waitForName(std::string_view name, std::chrono::milliseconds timeout) const;
  bool waitForNameGone(std::string_view name, std::chrono::milliseconds timeout) const;
  // The process that owns `name`, for programs the bus started itself (the test must end them).
  std::optional<int> ownerPid(std::string_view name) const;

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace quorvane::testing
