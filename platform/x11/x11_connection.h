#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace quorvane::x11 {

// Why a request did not do its work. A window that vanished mid-request is `windowGone`,
// never an abort.
enum class X11Error {
  noConnection,    // not on X11, or the connection could not be opened
  connectionLost,  // the X server went away
  windowGone,      // BadWindow / BadDrawable
  accessDenied,    // BadAccess: another client holds it
  badValue,        // BadValue / BadMatch / BadAtom: an argument the server refused
  requestFailed,   // any other protocol error, or no reply
  timeout,         // a peer (a selection owner) never answered
  wrongType,       // a property of another type or format than asked for
};
// An English line for logs.
std::string_view describe(X11Error error);
// The error for an X protocol error code.
X11Error errorFromCode(std::uint8_t code);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A reply or event allocated by xcb.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The atoms every part of the layer uses, interned once per connection in one round trip.
enum class Atom : std::size_t {
  UTF8_STRING,
  TARGETS,
  INCR,
  CLIPBOARD,
  WM_STATE,
  _NET_SUPPORTED,
  _NET_SUPPORTING_WM_CHECK,
  _NET_WM_NAME,
  _NET_ACTIVE_WINDOW,
  _NET_CLIENT_LIST,
  _NET_CLIENT_LIST_STACKING,
  _NET_CURRENT_DESKTOP,
  _NET_WORKAREA,
  _NET_WM_DESKTOP,
  _NET_WM_PID,
  _NET_WM_STATE,
  _NET_WM_STATE_MAXIMIZED_VERT,
  _NET_WM_STATE_MAXIMIZED_HORZ,
  _NET_WM_STATE_HIDDEN,
  _NET_WM_STATE_FULLSCREEN,
  _NET_WM_WINDOW_TYPE,
  _NET_WM_WINDOW_TYPE_NORMAL,
  _NET_WM_WINDOW_TYPE_DIALOG,
  _NET_WM_WINDOW_TYPE_DOCK,
  _NET_WM_WINDOW_TYPE_DESKTOP,
  _NET_WM_WINDOW_TYPE_UTILITY,
  _NET_WM_STRUT,
  _NET_WM_STRUT_PARTIAL,
  _NET_FRAME_EXTENTS,
  _GTK_FRAME_EXTENTS,
  _NET_MOVERESIZE_WINDOW,
  _NET_WM_CM_S0,
  CLIPBOARD_MANAGER,
  _QUORVANE_SELECTION,  // where our selection reads land
  count_,
};
std::string_view atomName(Atom atom);

// The raw value of a window property.
struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;  // 8, 16 or 32
  std::vector<std::uint8_t> bytes;
  bool truncated = false;   // longer than the length asked for

  std::size_t count() const { return format ? bytes.size() / (format / 8) : 0; }
  // The items of a format-32 property (CARDINAL, WINDOW, ATOM ...).
  std::vector<std::uint32_t> values32() const;
  std::string text() const { return {bytes.begin(), bytes.end()}; }
};

// One connection to the X server: usually the one Qt's xcb platform holds, so our windows,
// grabs and Qt's share one client. Atoms are interned once; every request is checked.
// Main thread only.
class Connection {
 public:
  // The connection of the running application when Qt runs on xcb; null on any other
  // platform (offscreen, Wayland). Events reach subscribers through a native event filter.
  static Connection* qt();
  // A connection of our own, for helpers and tests; its events are read by processEvents().
  static std::expected<std::unique_ptr<Connection>, X11Error> open(const char* display = nullptr);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* raw() const { return connection_; }
  const xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_ ? screen_->root : XCB_NONE; }
  // False once the server has gone away; every call then fails with connectionLost.
  bool alive() const;

  xcb_atom_t atom(Atom atom) const { return atoms_[static_cast<std::size_t>(atom)]; }
  // Any other atom, interned on first use and cached; XCB_ATOM_NONE when the server fails.
  xcb_atom_t intern(std::string_view name);

  // Waits for a checked request (xcb_*_checked) and turns its error into a value.
  std::expected<void, X11Error> check(xcb_void_cookie_t cookie);

  // Waits for a reply: reply(xcb_get_geometry(c, w), xcb_get_geometry_reply).
  template <class Cookie, class R>
  std::expected<Reply<R>, X11Error> reply(Cookie cookie,
                                          R* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
    if (!alive()) return std::unexpected(X11Error::connectionLost);
    xcb_generic_error_t* error = nullptr;
    Reply<R> result(fetch(connection_, cookie, &error));
    if (error) {
      const X11Error e = errorFromCode(error->error_code);
      std::free(error);
      return std::unexpected(e);
    }
    if (!result) return std::unexpected(alive() ? X11Error::requestFailed : X11Error::connectionLost);
    return result;
  }

  // Reads a property of `window`; `type` XCB_ATOM_ANY takes any type. A property that does not
  // exist is an empty value of type NONE; a window that vanished is windowGone.
  std::expected<Property, X11Error> property(xcb_window_t window, xcb_atom_t name,
                                             xcb_atom_t type = XCB_ATOM_ANY,
                                             std::uint32_t maxBytes = 1 << 20);
  std::expected<Property, X11Error> property(xcb_window_t window, Atom name,
                                             xcb_atom_t type = XCB_ATOM_ANY,
                                             std::uint32_t maxBytes = 1 << 20) {
    return property(window, atom(name), type, maxBytes);
  }

  // The server's time now (from a zero-length property change on a window of ours), for
  // requests that must not use CurrentTime.
  std::expected<xcb_timestamp_t, X11Error> serverTime();

  // A small input-only window of ours, for selections and property round trips; made once.
  xcb_window_t helperWindow();

  // The server's time now, from a property change on the helper window; `done` runs from the
  // event loop (with XCB_CURRENT_TIME when the server does not answer). On Qt's connection Qt sees
  // the change too and brings its own idea of the time up to date, which its selection ownership
  // needs: a stale time makes the server ignore a new owner.
  void requestServerTime(std::function<void(xcb_timestamp_t)> done);

  void flush();

  // Every event read from this connection is offered to the subscribers, newest first, before
  // Qt sees it; a subscriber returns true to consume the event. The subscription ends when
  // the returned object is destroyed.
  using EventHandler = std::function<bool(const xcb_generic_event_t& event)>;
  class Subscription {
   public:
    struct Handlers {
      std::uint64_t next = 1;
      std::vector<std::pair<std::uint64_t, EventHandler>> entries;
    };
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();
    explicit operator bool() const { return !owner_.expired(); }

   private:
    friend class Connection;
    Subscription(std::weak_ptr<Handlers> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    // Outlives nothing: a connection that closed first leaves it empty.
    std::weak_ptr<Handlers> owner_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Subscription subscribe(EventHandler handler);

  // Per-connection state of another part of the layer (T is built from the connection), made on
  // first use and destroyed with the connection.
  template <class T>
  T& attached() {
    auto& slot = attachments_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(*this);
    return *static_cast<T*>(slot.get());
  }

  // Offers one event to the subscribers; returns whether one consumed it.
  bool dispatch(const xcb_generic_event_t& event);
  // For a connection of our own: reads and dispatches every event already queued.
  void processEvents();

 private:
  Connection(xcb_connection_t* connection, int screenNumber, bool owned);
  void internAll();

  xcb_connection_t* connection_;
  const xcb_screen_t* screen_ = nullptr;
  bool owned_;
  xcb_atom_t atoms_[static_cast<std::size_t>(Atom::count_)]{};
  std::map<std::string, xcb_atom_t, std::less<>> interned_;
  xcb_window_t helper_ = XCB_NONE;
  std::shared_ptr<Subscription::Handlers> handlers_;
  std::map<std::type_index, std::shared_ptr<void>> attachments_;
  std::vector<std::shared_ptr<void>> pendingTimes_;
  struct QtFilter;
  std::unique_ptr<QtFilter> filter_;
};

// The response type of an event without the "sent by SendEvent" bit.
inline std::uint8_t eventType(const xcb_generic_event_t& event) { return event.response_type & 0x7f; }

}  // namespace quorvane::x11
