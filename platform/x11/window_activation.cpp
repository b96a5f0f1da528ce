/*
 * Turns an activation token into a server time, and announces a window's activation or a finished
 * launch through client messages to the root window. The time goes into both the user-time
 * property and the activation message. Nothing is kept between calls: atoms, the helper window and
 * the flush come from the Connection passed in, and on a dead one the two senders return silently.
 */
#include "platform/x11/window_activation.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace quorvane::x11 {

namespace {

// The source indication in the first data word of _NET_ACTIVE_WINDOW: 1 marks a normal
// application, 2 would mark a pager.
constexpr std::uint32_t kSourceApplication = 1;

// The event goes to the root window, while `window` names the window it is about. It is only
// queued here, so the caller has to flush.
void sendToRoot(Connection& connection, xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::copy(std::begin(data), std::end(data), event.data.data32);
  xcb_send_event(connection.raw(), 0, connection.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

// The last "_TIME" counts: "a_TIME1_TIME42" gives 42.
std::optional<xcb_timestamp_t> activationTime(std::string_view token) {
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = token.substr(at + 5);
  // 64 bits wide, so that 4294967296 still parses and is refused by the range check instead of
  // wrapping to 0.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "12ab" is refused because parsing stops before the end. Zero is refused because X reads it as
  // XCB_CURRENT_TIME, not as a moment.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || value == 0 ||
      value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<xcb_timestamp_t>(value);
}

void activateOwnWindow(Connection& connection, xcb_window_t window, xcb_timestamp_t time, xcb_window_t requestor) {
  if (!connection.alive() || window == XCB_NONE) return;
  // Where a separate user-time window is named (Qt names one), the window manager reads it there.
  xcb_window_t userTimeWindow = window;
  // A failed read, a missing property or one that is not 32-bit leaves the window itself as the
  // target.
  if (auto named = connection.property(window, connection.intern("_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW)) {
    const auto values = named->values32();
    if (!values.empty() && values[0] != XCB_NONE) userTimeWindow = values[0];
  }
  xcb_change_property(connection.raw(), XCB_PROP_MODE_REPLACE, userTimeWindow,
                      connection.intern("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &time);
  sendToRoot(connection, window, connection.atom(Atom::_NET_ACTIVE_WINDOW),
             {kSourceApplication, time, requestor, 0, 0});
  connection.flush();
}

void endStartupNotification(Connection& connection, std::string_view startupID) {
  if (!connection.alive() || startupID.empty()) return;
  std::string message = "remove: ID=\"";
  for (char c : startupID) {
    // Quotes and backslashes are escaped so that they do not end the quoted value early: a"b is
    // sent as a\"b.
    if (c == '"' || c == '\\') message += '\\';
    message += c;
  }
  message += '"';
  // The zero byte is sent too and marks the end of the message. A nine-character ID without
  // escapes makes 12 + 9 + 1 + 1 = 23 bytes, so two events carrying 20 and 3.
  message += '\0';
  // The message goes in pieces of 20 bytes: the first as _NET_STARTUP_INFO_BEGIN, the rest as
  // _NET_STARTUP_INFO, from a window of ours.
  const xcb_window_t from = connection.helperWindow();
  if (from == XCB_NONE) return;
  const xcb_atom_t begin = connection.intern("_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = connection.intern("_NET_STARTUP_INFO");
  for (std::size_t at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = from;
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, message.data() + at, std::min<std::size_t>(20, message.size() - at));
    xcb_send_event(connection.raw(), 0, connection.root(), XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
  connection.flush();
}

}  // namespace quorvane::x11
