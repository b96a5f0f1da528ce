#pragma once

#include <gio/gio.h>

#include <string>

namespace quorvane::testing {

// A connection to the message bus at `address` (a private session or system bus of a test),
// or null. The caller owns it.
inline GDBusConnection* connectToBus(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

}  // namespace quorvane::testing
