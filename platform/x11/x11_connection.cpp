/*
 * Wraps one xcb connection, either Qt's own or one opened here, and offers atoms, property reads,
 * checked requests, a server clock and event subscriptions on it. Events come in through Qt's
 * native event filter on the shared connection, or through processEvents() on an owned one. Both
 * paths end in dispatch(), which offers the event to the subscribed handlers, newest first, until
 * one takes it. Subscriptions refer weakly to the shared handler list, so they may outlive the
 * Connection. The helper window is made on first use and also serves requestServerTime(), which
 * needs a running Qt event loop for its answer.
 */
#include "platform/x11/x11_connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace quorvane::x11 {
namespace {

// Indexed by the numeric value of Atom, so the order must match the enum. One name too many does
// not compile, but a missing one leaves an empty name at the end, and a swapped pair gives wrong
// atoms without any error.
constexpr std::array<std::string_view, static_cast<std::size_t>(Atom::count_)> kAtomNames = {
    "UTF8_STRING",
    "TARGETS",
    "INCR",
    "CLIPBOARD",
    "WM_STATE",
    "_NET_SUPPORTED",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_NAME",
    "_NET_ACTIVE_WINDOW",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_WORKAREA",
    "_NET_WM_DESKTOP",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_STRUT",
    "_NET_WM_STRUT_PARTIAL",
    "_NET_FRAME_EXTENTS",
    "_GTK_FRAME_EXTENTS",
    "_NET_MOVERESIZE_WINDOW",
    "_NET_WM_CM_S0",
    "CLIPBOARD_MANAGER",
    "_QUORVANE_SELECTION",
};

// The setup data lists screens one after another with no index, so this steps through them. A
// number past the last screen gives null.
const xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == number) return it.data;
  }
  return nullptr;
}

Connection* qtInstance = nullptr;

}  // namespace

std::string_view describe(X11Error error) {
  switch (error) {
    case X11Error::noConnection: return "no X11 connection";
    case X11Error::connectionLost: return "the X server connection was lost";
    case X11Error::windowGone: return "the window no longer exists";
    case X11Error::accessDenied: return "another client holds it";
    case X11Error::badValue: return "the X server refused an argument";
    case X11Error::requestFailed: return "the X request failed";
    case X11Error::timeout: return "no answer in time";
    case X11Error::wrongType: return "the property has another type";
  }
  return "unknown X11 error";
}

// Window and drawable errors both mean that the ID no longer names anything on the server. Codes
// without a case of their own become requestFailed.
X11Error errorFromCode(std::uint8_t code) {
  switch (code) {
    case XCB_WINDOW:
    case XCB_DRAWABLE: return X11Error::windowGone;
    case XCB_ACCESS: return X11Error::accessDenied;
    case XCB_VALUE:
    case XCB_MATCH:
    case XCB_ATOM: return X11Error::badValue;
    default: return X11Error::requestFailed;
  }
}

std::string_view atomName(Atom atom) { return kAtomNames[static_cast<std::size_t>(atom)]; }

// Anything but format 32 gives an empty list, so callers need only test for that. xcb packs these
// values in four bytes each: 8 bytes give 2 values, and an incomplete tail is dropped.
std::vector<std::uint32_t> Property::values32() const {
  std::vector<std::uint32_t> values;
  if (format != 32) return values;
  values.resize(bytes.size() / 4);
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

// Feeds the events Qt reads to dispatch(). A handler that returns true also keeps the event from
// Qt, since the filter passes that result on.
struct Connection::QtFilter : QAbstractNativeEventFilter {
  explicit QtFilter(Connection& owner) : owner(owner) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    return owner.dispatch(*static_cast<const xcb_generic_event_t*>(message));
  }
  Connection& owner;
};

// Made on first use and shared by later callers. A null result is not remembered, so a call made
// before the application exists does not spoil a later one.
Connection* Connection::qt() {
  if (qtInstance) return qtInstance;
  // Other platforms may answer the X11 interface too (offscreen does, without a connection).
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || xcb_connection_has_error(connection)) return nullptr;
  // Qt's screen numbering follows the default screen of the display it opened.
  qtInstance = new Connection(connection, 0, false);
  qtInstance->filter_ = std::make_unique<QtFilter>(*qtInstance);
  QCoreApplication::instance()->installNativeEventFilter(qtInstance->filter_.get());
  // Before Qt closes its connection, while our requests can still reach it.
  qAddPostRoutine([] {
    delete qtInstance;
    qtInstance = nullptr;
  });
  return qtInstance;
}

// The caller owns the result. Its events are read only when processEvents() is called, as Qt knows
// nothing of this connection.
std::expected<std::unique_ptr<Connection>, X11Error> Connection::open(const char* display) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(display, &screenNumber);
  if (!connection || xcb_connection_has_error(connection)) {
    // A failed xcb_connect still hands back an object, which has to be released.
    if (connection) xcb_disconnect(connection);
    return std::unexpected(X11Error::noConnection);
  }
  return std::unique_ptr<Connection>(new Connection(connection, screenNumber, true));
}

Connection::Connection(xcb_connection_t* connection, int screenNumber, bool owned)
    : connection_(connection),
      screen_(screenOf(connection, screenNumber)),
      owned_(owned),
      handlers_(std::make_shared<Subscription::Handlers>()) {
  internAll();
}

// The order matters: attachments go and the filter is removed while the connection still exists,
// and disconnecting comes last. The helper window is destroyed explicitly because a connection
// borrowed from Qt stays open, and the server would keep the window.
Connection::~Connection() {
  attachments_.clear();
  if (filter_ && QCoreApplication::instance()) {
    QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
  }
  if (alive() && helper_ != XCB_NONE) {
    xcb_destroy_window(connection_, helper_);
    xcb_flush(connection_);
  }
  if (owned_) xcb_disconnect(connection_);
}

bool Connection::alive() const { return connection_ && xcb_connection_has_error(connection_) == 0; }

void Connection::internAll() {
  // All requests first, then all replies: one round trip for the whole table.
  std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies;
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(kAtomNames[i].size()),
                                 kAtomNames[i].data());
  }
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
    // A failed request leaves XCB_ATOM_NONE, which property() refuses as a bad value.
    atoms_[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }
}

// For names outside the fixed table. The first call for a name waits for the server and later ones
// use the cache. Failures are not cached, so the next call asks again.
xcb_atom_t Connection::intern(std::string_view name) {
  if (auto it = interned_.find(name); it != interned_.end()) return it->second;
  auto result = reply(xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                      xcb_intern_atom_reply);
  if (!result) return XCB_ATOM_NONE;
  const xcb_atom_t atom = (*result)->atom;
  interned_.emplace(std::string(name), atom);
  return atom;
}

// The cookie must come from a _checked request; errors of unchecked ones arrive as events instead.
// This waits for the server's verdict.
std::expected<void, X11Error> Connection::check(xcb_void_cookie_t cookie) {
  if (!alive()) return std::unexpected(X11Error::connectionLost);
  if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
    const X11Error e = errorFromCode(error->error_code);
    std::free(error);
    return std::unexpected(e);
  }
  // A null error can also mean that the connection broke while waiting, so it is tested again
  // before success is reported.
  if (!alive()) return std::unexpected(X11Error::connectionLost);
  return {};
}

std::expected<Property, X11Error> Connection::property(xcb_window_t window, xcb_atom_t name,
                                                       xcb_atom_t type, std::uint32_t maxBytes) {
  if (window == XCB_NONE || name == XCB_ATOM_NONE) return std::unexpected(X11Error::badValue);
  // The protocol counts the length in units of four bytes, so `maxBytes` is rounded up: 10 asks
  // for 3 units, up to 12 bytes.
  auto result = reply(xcb_get_property(connection_, 0, window, name, type, 0, (maxBytes + 3) / 4),
                      xcb_get_property_reply);
  if (!result) return std::unexpected(result.error());
  const xcb_get_property_reply_t& r = **result;
  Property property;
  property.type = r.type;
  property.format = r.format;
  property.truncated = r.bytes_after > 0;
  // A property that does not exist has type XCB_ATOM_NONE and is no error: the caller gets an
  // empty Property. For a type mismatch the server sends no value, so that is reported as
  // wrongType.
  if (type != XCB_ATOM_ANY && r.type != XCB_ATOM_NONE && r.type != type) {
    return std::unexpected(X11Error::wrongType);
  }
  const int length = xcb_get_property_value_length(&r);
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(&r));
  if (length > 0 && data) property.bytes.assign(data, data + length);
  return property;
}

// Returns XCB_NONE when the window cannot be made, and the next call tries again. It is
// input-only, one pixel in size, and is not mapped here.
xcb_window_t Connection::helperWindow() {
  if (helper_ != XCB_NONE || !alive() || !screen_) return helper_;
  const xcb_window_t window = xcb_generate_id(connection_);
  // Without this mask the server would send no PropertyNotify for the window, and
  // requestServerTime() would run into its timeout.
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  auto created = check(xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, window, root(), -1, -1,
                                                 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                                 XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events));
  if (created) helper_ = window;
  return helper_;
}

// `done` runs later from the event loop, not from inside this call. It gets XCB_CURRENT_TIME when
// there is no helper window or no answer within 500 ms.
void Connection::requestServerTime(std::function<void(xcb_timestamp_t)> done) {
  const xcb_window_t window = helperWindow();
  if (window == XCB_NONE) {
    QTimer::singleShot(0, [done = std::move(done)] { done(XCB_CURRENT_TIME); });
    return;
  }
  struct Wait {
    Subscription subscription;
    QTimer timer;
    std::function<void(xcb_timestamp_t)> done;
  };
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  // The handler and the timer both hold this function, and Wait owns both. A strong pointer here
  // would make a cycle that keeps Wait alive for good.
  auto finish = [weak = std::weak_ptr<Wait>(wait)](xcb_timestamp_t time) {
    auto held = weak.lock();
    // An empty `done` marks the request as answered, so the event and the timeout cannot both call
    // back.
    if (!held || !held->done) return;
    auto callback = std::move(held->done);
    held->timer.stop();
    // Ends the subscription and the timer once this event has been handled.
    QTimer::singleShot(0, [held, callback = std::move(callback), time]() mutable {
      held->subscription = {};
      callback(time);
    });
  };
  const xcb_atom_t property = atom(Atom::_QUORVANE_SELECTION);
  wait->subscription = subscribe([window, property, finish](const xcb_generic_event_t& event) {
    if (eventType(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notify.window == window && notify.atom == property) finish(notify.time);
    return false;  // Qt takes the time from it as well
  });
  wait->timer.setSingleShot(true);
  QObject::connect(&wait->timer, &QTimer::timeout, [finish] { finish(XCB_CURRENT_TIME); });
  wait->timer.start(500);
  // Appending zero bytes leaves the property's value as it was, yet the server still reports a
  // change, stamped with its current time.
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
  flush();
  // Held here until answered; answered ones go on the next request.
  std::erase_if(pendingTimes_, [](const std::shared_ptr<void>& w) { return !static_cast<Wait*>(w.get())->done; });
  pendingTimes_.push_back(wait);
}

void Connection::flush() {
  if (alive()) xcb_flush(connection_);
}

Connection::Subscription::Subscription(Subscription&& other) noexcept
    : owner_(std::move(other.owner_)), id_(other.id_) {
  // The moved-from object must have no owner, or its destructor would remove the entry that now
  // belongs to this one.
  other.owner_.reset();
}

Connection::Subscription& Connection::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    this->~Subscription();
    owner_ = std::move(other.owner_);
    other.owner_.reset();
    id_ = other.id_;
  }
  return *this;
}

// Unsubscribes by ID. If the Connection has gone already, lock() gives null and there is nothing
// left to remove.
Connection::Subscription::~Subscription() {
  if (auto handlers = owner_.lock()) {
    std::erase_if(handlers->entries, [this](const auto& entry) { return entry.first == id_; });
  }
  owner_.reset();
}

// New entries go at the end, which is what lets dispatch() find the newest by walking backwards.
// The handler stays subscribed only as long as the returned object lives.
Connection::Subscription Connection::subscribe(EventHandler handler) {
  const std::uint64_t id = handlers_->next++;
  handlers_->entries.emplace_back(id, std::move(handler));
  return Subscription(handlers_, id);
}

bool Connection::dispatch(const xcb_generic_event_t& event) {
  auto& entries = handlers_->entries;
  if (entries.empty()) return false;
  // A handler may subscribe or unsubscribe while it runs: walk a copy of the ids, newest first.
  // Every event Qt reads passes here, so the copy stays on the stack for the usual few handlers.
  constexpr std::size_t kInline = 16;
  std::array<std::uint64_t, kInline> inlineIDs;
  std::vector<std::uint64_t> heapIDs;
  std::span<std::uint64_t> ids;
  if (entries.size() <= kInline) {
    ids = std::span(inlineIDs.data(), entries.size());
  } else {
    heapIDs.resize(entries.size());
    ids = heapIDs;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) ids[i] = entries[i].first;
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& entry) { return entry.first == *id; });
    // Removed by a handler that ran before it. With IDs 3, 5 and 9, where 9 unsubscribes 5, the
    // order is 9, then 3. A handler added during the walk is not in the copied IDs and first sees
    // the next event.
    if (it == entries.end()) continue;
    // Called through a copy: the handler may remove its own entry, or add one and make the vector
    // reallocate, while it is still running.
    EventHandler handler = it->second;
    if (handler(event)) return true;
  }
  return false;
}

// Handles what is waiting and returns without blocking. A null event means either an empty queue
// or a broken connection, and both end the loop.
void Connection::processEvents() {
  if (!owned_) return;  // Qt reads its own connection
  while (alive()) {
    Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
    if (!event) break;
    dispatch(*event);
  }
}

}  // namespace quorvane::x11
