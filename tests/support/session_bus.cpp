/*
 * Runs a private dbus-daemon as a child and points DBUS_SESSION_BUS_ADDRESS at it for as long as
 * the object lives. The constructor learns the address from the daemon's output through a pipe,
 * and the name queries use that address directly, each over a short connection of its own. The
 * waits repeat those queries until the answer fits or time runs out.
 */
#include "tests/support/session_bus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace quorvane::testing {
namespace {

// One call to the bus daemon on a connection of its own.
GVariant* callBus(const std::string& address, const char* method, GVariant* parameters,
                  const GVariantType* replyType) {
  // The message-bus flag makes GIO register with the daemon, which must happen before other calls.
  // Every failure, a reply of the wrong type included, comes back as null; otherwise the caller
  // owns the reply.
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    // The parameters arrive as a floating reference that the call below would consume. With no
    // call made, they are sunk and released here.
    g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, parameters, replyType,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

template <typename Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The predicate runs before the clock is checked, so a zero timeout still gets one try.
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

SessionBus::SessionBus() {
  int out[2];
  if (::pipe(out) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // The daemon's own notices (fd limits and the like) are not the test's output.
    if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(fileno(null), STDERR_FILENO);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--print-address=1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    return;
  }
  // The address is one line, printed once the daemon listens.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
  ::close(out[0]);
  // If the daemon could not be executed, the child's exit closes the pipe, the address stays empty
  // and the environment is left as it was.
  if (!address_.empty()) env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
}

SessionBus::~SessionBus() {
  // GIO's shared session connection raises SIGTERM when its bus goes away; the bus ends here
  // while the test process lives on, so tell that connection (made now if none exists) to stay.
  if (running()) {
    // Needs the variable still set to this bus, so it must come before the reset below.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
  }
  // Restored before the daemon ends, so later lookups no longer get this address.
  env_.reset();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace quorvane::testing

namespace quorvane::testing {

// Puts the service file where a session daemon looks for activatable services. The daemon has the
// environment it was forked with, so XDG_DATA_HOME must be set before the SessionBus is
// constructed.
void SessionBus::installApplicationService() const {
  const char* binaryDir = std::getenv("QUORVANE_BINARY_DIR");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (!binaryDir || !dataHome) throw std::runtime_error("QUORVANE_BINARY_DIR or XDG_DATA_HOME is not set");
  const auto services = std::filesystem::path(dataHome) / "dbus-1/services";
  std::filesystem::create_directories(services);
  std::filesystem::copy_file(std::filesystem::path(binaryDir) / "share/dbus-1/services/local.quorvane.service",
                             services / "local.quorvane.service",
                             std::filesystem::copy_options::overwrite_existing);
}

bool SessionBus::nameHasOwner(std::string_view name) const {
  // The name is copied into a string because a string_view need not end in a null byte.
  GVariant* reply = callBus(address_, "NameHasOwner", g_variant_new("(s)", std::string(name).c_str()),
                            G_VARIANT_TYPE("(b)"));
  // Stays false when the call fails, so waitForNameGone() also takes a bus that does not answer as
  // the name being gone.
  gboolean owned = false;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

bool SessionBus::waitForName(std::string_view name, std::chrono::milliseconds timeout) const {
  return waitFor([&] { return nameHasOwner(name); }, timeout);
}

bool SessionBus::waitForNameGone(std::string_view name, std::chrono::milliseconds timeout) const {
  return waitFor([&] { return !nameHasOwner(name); }, timeout);
}

std::optional<int> SessionBus::ownerPid(std::string_view name) const {
  GVariant* reply = callBus(address_, "GetConnectionUnixProcessID",
                            g_variant_new("(s)", std::string(name).c_str()), G_VARIANT_TYPE("(u)"));
  // The daemon answers with an error for a name without an owner, so that case ends here too.
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return int(pid);
}

}  // namespace quorvane::testing
