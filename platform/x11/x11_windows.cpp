/*
 * Lists, measures, moves and activates windows through EWMH properties and messages to the root,
 * reports monitors with their work areas, and remembers the last active window. XcbWindowSystem
 * sends a window's requests first and takes the replies later: request pairs with collect, and
 * outerFrame turns geometry and extents into the visible frame. Moves are only asked of the window
 * manager, so setFrame sends a message and then polls frame until the window settles.
 * ActiveWindowHistory works apart from this, following property events on the root.
 */
#include "platform/x11/x11_windows.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <span>
#include <thread>

#include "platform/x11/x11_session.h"

namespace quorvane::x11 {
namespace {

using A = Atom;

// Window types the shared atom table does not hold, interned through the connection's cache.
constexpr std::array<std::pair<std::string_view, WindowType>, 6> kMoreTypes{{
    {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowType::toolbar},
    {"_NET_WM_WINDOW_TYPE_MENU", WindowType::menu},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", WindowType::menu},
    {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowType::menu},
    {"_NET_WM_WINDOW_TYPE_SPLASH", WindowType::splash},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", WindowType::notification},
}};

// The _NET_WM_DESKTOP value of a window shown on all desktops; collect counts such a window as
// being on the current one.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kStateRemove = 0;
// The EWMH source indication for pagers and similar tools that act for the user, as opposed to 1
// for an ordinary application.
constexpr std::uint32_t kSourcePager = 2;
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// Reads any format-32 property, so atoms and window ids pass through here as well as numbers. The
// length is in bytes, hence the division: 16 bytes give 4 values. A null reply or another format
// gives an empty list, so callers test only the size.
std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  return {data, data + xcb_get_property_value_length(reply) / 4};
}

// Keeps embedded NULs, which collect needs to split WM_CLASS. A null reply or a format other than
// 8 gives an empty string.
std::string bytes(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

// Rectangles that merely touch do not overlap: one ending at x = 1920 and one starting there give
// right <= x and so a size of 0 by 0, which callers detect through area().
Rect intersection(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= x || bottom <= y) return {x, y, 0, 0};
  return {x, y, right - x, bottom - y};
}

// The cast comes before the multiplication, so the product is formed in long and not in int.
long area(const Rect& r) { return static_cast<long>(r.width) * r.height; }

// Needs at least four values; both callers check the size first. The casts bring back negative
// coordinates stored as unsigned: 0xFFFFFFF6 becomes -10.
Rect rectAt(std::span<const std::uint32_t> v) {
  return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
          static_cast<int>(v[3])};
}

// Border widths in the order _NET_FRAME_EXTENTS and _GTK_FRAME_EXTENTS use: left, right, top,
// bottom. The comparison lets setFrame notice that the window manager changed its borders.
struct Extents {
  int left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const Extents&, const Extents&) = default;
};

// A missing or short property counts as no borders.
Extents extentsOf(std::span<const std::uint32_t> v) {
  if (v.size() < 4) return {};
  return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
          static_cast<int>(v[3])};
}

// The parts of a window read in one round trip.
struct WindowCookies {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t frameExtents, gtkExtents, pid, wmClass, netName, wmName, type, state,
      desktop, transientFor;
};

// Requests go out pipelined on the raw connection and their replies are taken in order, so a
// window listing costs one round trip however many windows there are. No event is read here:
// on Qt's connection Qt reads them.
class XcbWindowSystem final : public WindowSystem {
 public:
  XcbWindowSystem(Connection& connection, std::unique_ptr<Connection> owned)
      : conn_(connection), owned_(std::move(owned)), c_(connection.raw()), root_(connection.root()) {
    // moreTypes_ runs parallel to kMoreTypes: the atom at index i belongs to the type at index i,
    // which windowType relies on.
    for (std::size_t i = 0; i < kMoreTypes.size(); ++i) moreTypes_[i] = conn_.intern(kMoreTypes[i].first);
  }

  bool hasEWMHWindowManager() override {
    // A failed query counts as no window manager.
    auto check = windowManagerCheckWindow(conn_);
    return check && *check != XCB_NONE;
  }

  std::vector<Monitor> monitors() override {
    if (!conn_.alive()) return {};
    std::vector<Monitor> result = randrMonitors();
    if (result.empty()) {
      Reply<xcb_get_geometry_reply_t> g(
          xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
      if (!g) return {};
      // Without usable RandR monitors the whole root window stands in as one unnamed primary
      // monitor.
      result.push_back({"", {0, 0, g->width, g->height}, {}, true});
    }
    // Primary monitors come first; the stable partition keeps the server's order among the others.
    std::stable_partition(result.begin(), result.end(), [](const Monitor& m) { return m.primary; });
    fillWorkAreas(result);
    return result;
  }

  std::optional<WindowID> activeWindow() override {
    const auto active = rootCardinals(A::_NET_ACTIVE_WINDOW);
    if (active.empty() || active[0] == XCB_WINDOW_NONE) return std::nullopt;
    return active[0];
  }

  std::vector<WindowInfo> windows() override {
    if (!conn_.alive()) return {};
    auto ids = rootCardinals(A::_NET_CLIENT_LIST_STACKING);
    if (ids.empty()) ids = rootCardinals(A::_NET_CLIENT_LIST);
    // The stacking list runs from bottom to top, so reversing it puts the topmost window first.
    // The fallback list is in mapping order and gives the newest window first.
    std::reverse(ids.begin(), ids.end());
    const std::uint32_t desktop = currentDesktop();
    std::vector<WindowCookies> cookies;
    cookies.reserve(ids.size());
    // All requests leave before the first reply is awaited; taking each reply inside this loop
    // would cost a round trip per window.
    for (const auto id : ids) cookies.push_back(request(id));
    std::vector<WindowInfo> result;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      bool viewable = false;
      // A window that disappeared since the list was read yields an error and is skipped, as is
      // one that is not viewable, for instance unmapped when minimised.
      if (auto info = collect(ids[i], cookies[i], desktop, &viewable); info && viewable) {
        result.push_back(std::move(*info));
      }
    }
    return result;
  }

  std::expected<WindowInfo, X11Error> window(WindowID id) override {
    if (!conn_.alive()) return std::unexpected(X11Error::connectionLost);
    const std::uint32_t desktop = currentDesktop();
    // A null viewable pointer means unmapped windows are reported too, unlike in windows().
    return collect(id, request(id), desktop, nullptr);
  }

  std::expected<Rect, X11Error> frame(WindowID id) override {
    if (!conn_.alive()) return std::unexpected(X11Error::connectionLost);
    const auto geometry = xcb_get_geometry(c_, id);
    const auto origin = xcb_translate_coordinates(c_, id, root_, 0, 0);
    const auto wm = getProperty(id, A::_NET_FRAME_EXTENTS);
    const auto gtk = getProperty(id, A::_GTK_FRAME_EXTENTS);
    return outerFrame(geometry, origin, wm, gtk);
  }

  // Returns the frame the window really ended up with, which may differ from the target without
  // being an error. Errors are left for a window that cannot be read or a target too small for its
  // borders. Both rounds share one deadline.
  std::expected<Rect, X11Error> setFrame(WindowID id, Rect target,
                                         std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto info = window(id);
    if (!info) return std::unexpected(info.error());
    // Before the move, so the window manager does not put a maximised geometry back over it.
    if (info->maximized) {
      // One _NET_WM_STATE message can change two states, so both directions go together. Removing
      // a state that is not set changes nothing.
      sendToRoot(id, A::_NET_WM_STATE,
                 {kStateRemove, conn_.atom(A::_NET_WM_STATE_MAXIMIZED_VERT),
                  conn_.atom(A::_NET_WM_STATE_MAXIMIZED_HORZ), kSourcePager, 0});
    }
    if (info->fullscreen) {
      sendToRoot(id, A::_NET_WM_STATE,
                 {kStateRemove, conn_.atom(A::_NET_WM_STATE_FULLSCREEN), 0, kSourcePager, 0});
    }
    if (info->maximized || info->fullscreen) {
      // The frame extents change with the state (no borders when maximised), so wait for it.
      conn_.flush();
      // Takes at most about half of the timeout, leaving time for the move itself. A failed read
      // ends the wait too; awaitFrame then reports the error.
      pollUntil(std::chrono::steady_clock::now() + timeout / 2, [&] {
        auto now = window(id);
        return !now || (!now->maximized && !now->fullscreen);
      });
    }
    // Stays the result when the borders leave less than one pixel for the client in the first
    // round.
    std::expected<Rect, X11Error> result = std::unexpected(X11Error::badValue);
    // A second round when the frame extents changed under the first request.
    for (int round = 0; round < 2; ++round) {
      const Extents wm = extents(id, A::_NET_FRAME_EXTENTS);
      const Extents shadow = extents(id, A::_GTK_FRAME_EXTENTS);
      // The request names the client window's size, and with north-west gravity the position
      // of the window manager's frame; a shadow lies inside the client window.
      const int clientWidth = target.width - wm.left - wm.right + shadow.left + shadow.right;
      // This reverses outerFrame. With a target height of 631 and borders of 30 above and 1 below,
      // the client gets 600; a shadow adds its own extents because the client window includes it.
      const int clientHeight = target.height - wm.top - wm.bottom + shadow.top + shadow.bottom;
      if (clientWidth < 1 || clientHeight < 1) break;
      constexpr std::uint32_t kNorthWest = 1;
      // Bits 8 to 11 say that x, y, width and height are all given. Together with the gravity in
      // the low byte and the source from bit 12, the first value is 0x2F01.
      constexpr std::uint32_t kAllValues = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11);
      sendToRoot(id, A::_NET_MOVERESIZE_WINDOW,
                 {kNorthWest | kAllValues | (kSourcePager << 12),
                  static_cast<std::uint32_t>(target.x - shadow.left),
                  static_cast<std::uint32_t>(target.y - shadow.top),
                  static_cast<std::uint32_t>(clientWidth),
                  static_cast<std::uint32_t>(clientHeight)});
      conn_.flush();
      result = awaitFrame(id, target, deadline);
      // Another round helps only if the borders changed, because the client size was computed from
      // the old ones. With the same borders the window manager chose this frame, and asking again
      // would send the same request.
      if (!result || *result == target || extents(id, A::_NET_FRAME_EXTENTS) == wm) break;
    }
    return result;
  }

  std::expected<void, X11Error> activate(WindowID id) override {
    // Read only to learn whether the window exists, since the message below reports no failure.
    // Success means the request was sent, not that the window has become active.
    if (auto f = frame(id); !f) return std::unexpected(f.error());
    sendToRoot(id, A::_NET_ACTIVE_WINDOW, {kSourcePager, XCB_CURRENT_TIME, 0, 0, 0});
    conn_.flush();
    return {};
  }

 private:
  xcb_get_property_cookie_t getProperty(xcb_window_t w, xcb_atom_t atom,
                                        xcb_atom_t type = XCB_ATOM_ANY) {
    // Reads up to 65536 units of 4 bytes, or 256 KiB, and leaves the property in place.
    return xcb_get_property(c_, 0, w, atom, type, 0, 1 << 16);
  }
  xcb_get_property_cookie_t getProperty(xcb_window_t w, Atom atom, xcb_atom_t type = XCB_ATOM_ANY) {
    return getProperty(w, conn_.atom(atom), type);
  }
  Reply<xcb_get_property_reply_t> take(xcb_get_property_cookie_t cookie) {
    // With no error pointer xcb frees the error itself and the reply is null, which cardinals()
    // and bytes() treat as empty.
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c_, cookie, nullptr));
  }
  // A failed read gives the same empty list as a missing property.
  std::vector<std::uint32_t> rootCardinals(Atom atom) {
    auto p = conn_.property(root_, atom);
    return p ? p->values32() : std::vector<std::uint32_t>{};
  }
  std::uint32_t currentDesktop() {
    // Falls back to desktop 0 when the window manager publishes no current desktop.
    const auto d = rootCardinals(A::_NET_CURRENT_DESKTOP);
    return d.empty() ? 0 : d[0];
  }
  Extents extents(xcb_window_t w, Atom atom) {
    auto p = conn_.property(w, atom, XCB_ATOM_CARDINAL);
    return p ? extentsOf(p->values32()) : Extents{};
  }

  // Only queues the message; callers flush before they wait or return.
  void sendToRoot(xcb_window_t w, Atom type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = conn_.atom(type);
    std::copy(data.begin(), data.end(), event.data.data32);
    // Window managers select substructure redirection on the root, so this mask is what makes the
    // message reach them.
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }

  template <class Done>
  void pollUntil(std::chrono::steady_clock::time_point deadline, Done done) {
    // The condition is tested before the clock, so it runs at least once even when the deadline
    // has passed.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  // An empty result makes monitors() fall back to the root window, so a missing extension, an old
  // version and a failed request are all answered the same way.
  std::vector<Monitor> randrMonitors() {
    const auto* ext = xcb_get_extension_data(c_, &xcb_randr_id);
    if (!ext || !ext->present) return {};
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
    // Monitor objects exist from RandR 1.5 on, so GetMonitors must not be sent to an older server.
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return {};
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
    if (!reply) return {};
    std::vector<Monitor> result;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const auto* m = it.data;
      if (m->width == 0 || m->height == 0) continue;
      result.push_back({"", {m->x, m->y, m->width, m->height}, {}, m->primary != 0});
      // Grows in step with result, so index i below means the same monitor in both, even after
      // empty ones were skipped. The names are requested here and collected afterwards to save
      // round trips.
      names.push_back(xcb_get_atom_name(c_, m->name));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c_, names[i], nullptr));
      if (name) {
        result[i].name.assign(xcb_get_atom_name_name(name.get()),
                              static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
      }
    }
    return result;
  }

  // Work areas per monitor: the desktop's own per-monitor list where it publishes one
  // (_GTK_WORKAREAS_Dn), else each monitor less the struts of the panels on it, else the monitor
  // within the desktop-wide _NET_WORKAREA (window managers whose panels are not clients).
  void fillWorkAreas(std::vector<Monitor>& monitors) {
    // The starting value for every method below: strutWorkAreas cuts it down in place, and a
    // monitor that no source mentions keeps its full geometry.
    for (auto& m : monitors) m.workArea = m.geometry;
    const std::uint32_t desktop = currentDesktop();
    if (gtkWorkAreas(monitors, desktop)) return;
    if (strutWorkAreas(monitors)) return;
    const auto workarea = rootCardinals(A::_NET_WORKAREA);
    // The list holds four values per desktop. For desktop 2 it must have at least 12, and the area
    // is read from indices 8 to 11; a shorter list leaves the full geometry.
    if (workarea.size() < 4 * (static_cast<std::size_t>(desktop) + 1)) return;
    const Rect area = rectAt(std::span(workarea).subspan(4 * desktop, 4));
    for (auto& m : monitors) m.workArea = intersection(m.geometry, area);
  }

  bool gtkWorkAreas(std::vector<Monitor>& monitors, std::uint32_t desktop) {
    const xcb_atom_t atom = conn_.intern("_GTK_WORKAREAS_D" + std::to_string(desktop));
    if (atom == XCB_ATOM_NONE) return false;
    auto p = conn_.property(root_, atom, XCB_ATOM_CARDINAL);
    const auto v = p ? p->values32() : std::vector<std::uint32_t>{};
    // Fewer than four values is no usable area, so the caller goes on to the struts.
    if (v.size() < 4) return false;
    for (auto& m : monitors) {
      // The list is in the desktop's monitor order: each monitor takes the area that lies on it.
      long bestArea = 0;
      for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
        const Rect r = intersection(rectAt(std::span(v).subspan(i, 4)), m.geometry);
        // The largest overlap wins, and the stored area is clipped to the monitor. Starting from 0
        // means an area lying elsewhere is never taken.
        if (area(r) > bestArea) {
          m.workArea = r;
          bestArea = area(r);
        }
      }
    }
    return true;
  }

  bool strutWorkAreas(std::vector<Monitor>& monitors) {
    // Struts are measured from the edges of the root window, not of a monitor, so its size is
    // needed to place the right and bottom ones.
    Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
    if (!root) return false;
    const int rootW = root->width, rootH = root->height;
    const auto clients = rootCardinals(A::_NET_CLIENT_LIST);
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    for (const auto id : clients) {
      // Both properties are requested for each client up front, so the loop below does not wait a
      // round trip per window.
      cookies.emplace_back(getProperty(id, A::_NET_WM_STRUT_PARTIAL, XCB_ATOM_CARDINAL),
                           getProperty(id, A::_NET_WM_STRUT, XCB_ATOM_CARDINAL));
    }
    bool any = false;
    for (const auto& [partialCookie, plainCookie] : cookies) {
      // Both replies are taken even when the first is enough, so none stays queued on the
      // connection.
      const auto partial = cardinals(take(partialCookie).get());
      const auto plain = cardinals(take(plainCookie).get());
      std::array<int, 12> s{};
      // The first four values are the depths left, right, top and bottom; the other eight are
      // start and end positions along those edges, in the same order.
      if (partial.size() >= 12) {
        for (int i = 0; i < 12; ++i) s[i] = static_cast<int>(partial[i]);
      } else if (plain.size() >= 4) {
        for (int i = 0; i < 4; ++i) s[i] = static_cast<int>(plain[i]);
        // A plain strut has no positions, so it spans its whole edge. The starts stay 0 and the
        // ends are inclusive: a root 1080 high ends at 1079.
        s[5] = s[7] = rootH - 1;
        s[9] = s[11] = rootW - 1;
      } else {
        continue;
      }
      // Each strut is a band along one root edge; it takes its depth from every monitor it covers.
      const std::array<Rect, 4> bands{
          Rect{0, s[4], s[0], s[5] - s[4] + 1},                // left
          Rect{rootW - s[1], s[6], s[1], s[7] - s[6] + 1},     // right
          Rect{s[8], 0, s[9] - s[8] + 1, s[2]},                // top
          Rect{s[10], rootH - s[3], s[11] - s[10] + 1, s[3]},  // bottom
      };
      for (auto& m : monitors) {
        Rect& w = m.workArea;
        for (int edge = 0; edge < 4; ++edge) {
          // A depth of 0 gives an empty band and stops here too, so unused edges change nothing.
          if (area(intersection(bands[edge], m.geometry)) == 0) continue;
          any = true;
          // The far edges are saved because moving x or y must shrink the area and not shift it. A
          // top strut of 32 on a 1920 by 1080 monitor gives y = 32 and height 1080 - 32 = 1048.
          const int right = w.x + w.width, bottom = w.y + w.height;
          switch (edge) {
            case 0: w.x = std::max(w.x, s[0]); w.width = right - w.x; break;
            case 1: w.width = std::min(right, rootW - s[1]) - w.x; break;
            case 2: w.y = std::max(w.y, s[2]); w.height = bottom - w.y; break;
            // On a root 1440 high, a 40 pixel panel at the bottom of a 1080 high monitor at y = 0
            // has a strut of 400. The area then ends at 1440 - 400 = 1040. Using max and min,
            // several panels on one edge count by the deepest, not by their sum.
            case 3: w.height = std::min(bottom, rootH - s[3]) - w.y; break;
          }
          w.width = std::max(w.width, 0);
          w.height = std::max(w.height, 0);
        }
      }
    }
    // False when no strut touched a monitor, which lets fillWorkAreas try _NET_WORKAREA.
    return any;
  }

  // The order here must match the fields of WindowCookies, since several share one cookie type and
  // a swap would still compile. Where a type is given, a property of another type comes back
  // without a value and so reads as missing.
  WindowCookies request(xcb_window_t id) {
    return {xcb_get_window_attributes(c_, id),
            xcb_get_geometry(c_, id),
            xcb_translate_coordinates(c_, id, root_, 0, 0),
            getProperty(id, A::_NET_FRAME_EXTENTS),
            getProperty(id, A::_GTK_FRAME_EXTENTS),
            getProperty(id, A::_NET_WM_PID, XCB_ATOM_CARDINAL),
            getProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
            getProperty(id, A::_NET_WM_NAME, conn_.atom(A::UTF8_STRING)),
            getProperty(id, XCB_ATOM_WM_NAME),
            getProperty(id, A::_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM),
            getProperty(id, A::_NET_WM_STATE, XCB_ATOM_ATOM),
            getProperty(id, A::_NET_WM_DESKTOP, XCB_ATOM_CARDINAL),
            getProperty(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW)};
  }

  // Every reply is taken, also after an error, so none is left queued on the connection.
  std::expected<Rect, X11Error> outerFrame(xcb_get_geometry_cookie_t geometryCookie,
                                           xcb_translate_coordinates_cookie_t originCookie,
                                           xcb_get_property_cookie_t wmCookie,
                                           xcb_get_property_cookie_t gtkCookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, geometryCookie, &error));
    // Falls back to requestFailed when the geometry came through but the translation did not,
    // since only the first call records its error.
    const X11Error failure = error ? errorFromCode(error->error_code) : X11Error::requestFailed;
    std::free(error);
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c_, originCookie, nullptr));
    const Extents wm = extentsOf(cardinals(take(wmCookie).get()));
    const Extents shadow = extentsOf(cardinals(take(gtkCookie).get()));
    if (!conn_.alive()) return std::unexpected(X11Error::connectionLost);
    if (!geometry || !origin) return std::unexpected(failure);
    // The translated origin is the client's corner on the root; the frame lies outside it and the
    // shadow inside. A client at (100, 130) of 800 by 600 with borders of 1, 1, 30 and 1 gives
    // (99, 100) and 802 by 631.
    return Rect{origin->dst_x - wm.left + shadow.left, origin->dst_y - wm.top + shadow.top,
                geometry->width + wm.left + wm.right - shadow.left - shadow.right,
                geometry->height + wm.top + wm.bottom - shadow.top - shadow.bottom};
  }

  std::expected<WindowInfo, X11Error> collect(xcb_window_t id, const WindowCookies& k,
                                              std::uint32_t desktop, bool* viewable) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c_, k.attributes, nullptr));
    auto frame = outerFrame(k.geometry, k.origin, k.frameExtents, k.gtkExtents);
    const auto pid = cardinals(take(k.pid).get());
    const std::string wmClass = bytes(take(k.wmClass).get());
    const std::string title = bytes(take(k.netName).get());
    const std::string wmName = bytes(take(k.wmName).get());
    const auto types = cardinals(take(k.type).get());
    const auto states = cardinals(take(k.state).get());
    const auto onDesktop = cardinals(take(k.desktop).get());
    const auto transientFor = cardinals(take(k.transientFor).get());
    // Checked only now, after the last reply has been taken.
    if (!frame) return std::unexpected(frame.error());
    if (!attributes) return std::unexpected(X11Error::windowGone);
    if (viewable) *viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;

    WindowInfo info;
    info.id = id;
    info.frame = *frame;
    info.pid = pid.empty() ? 0 : pid[0];
    // WM_CLASS is two NUL-terminated strings: instance, then class.
    const auto split = wmClass.find('\0');
    // Without a NUL, find returns npos and the whole text becomes the instance name. With "xterm",
    // NUL, "XTerm", NUL the parts are "xterm" and "XTerm", and the trailing NUL is cut off below.
    info.instanceName = wmClass.substr(0, split);
    if (split != std::string::npos) {
      info.className = wmClass.substr(split + 1);
      if (const auto end = info.className.find('\0'); end != std::string::npos) {
        info.className.resize(end);
      }
    }
    // The UTF-8 name is preferred; WM_NAME is the older property, and its bytes are taken as they
    // are.
    info.title = title.empty() ? wmName : title;
    info.type = windowType(types, !transientFor.empty() && transientFor[0] != XCB_WINDOW_NONE);
    bool vert = false, horz = false;
    for (const auto s : states) {
      if (s == conn_.atom(A::_NET_WM_STATE_HIDDEN)) info.minimized = true;
      if (s == conn_.atom(A::_NET_WM_STATE_MAXIMIZED_VERT)) vert = true;
      if (s == conn_.atom(A::_NET_WM_STATE_MAXIMIZED_HORZ)) horz = true;
      if (s == conn_.atom(A::_NET_WM_STATE_FULLSCREEN)) info.fullscreen = true;
    }
    // One direction is enough to count as maximised, since either can make the window manager hold
    // on to the geometry that setFrame wants to change.
    info.maximized = vert || horz;
    // A window without a desktop property counts as being on the current one.
    info.onCurrentDesktop =
        onDesktop.empty() || onDesktop[0] == kAllDesktops || onDesktop[0] == desktop;
    return info;
  }

  WindowType windowType(std::span<const std::uint32_t> types, bool transient) const {
    const std::pair<Atom, WindowType> known[] = {
        {A::_NET_WM_WINDOW_TYPE_NORMAL, WindowType::normal},
        {A::_NET_WM_WINDOW_TYPE_DIALOG, WindowType::dialog},
        {A::_NET_WM_WINDOW_TYPE_UTILITY, WindowType::utility},
        {A::_NET_WM_WINDOW_TYPE_DOCK, WindowType::dock},
        {A::_NET_WM_WINDOW_TYPE_DESKTOP, WindowType::desktop},
    };
    // A window lists its types in order of preference, so the first one known here wins, whichever
    // table it is in.
    for (const auto t : types) {
      for (const auto& [atom, type] : known) {
        if (t == conn_.atom(atom)) return type;
      }
      for (std::size_t i = 0; i < kMoreTypes.size(); ++i) {
        // An atom that could not be interned is XCB_ATOM_NONE and must not match a zero in the
        // window's list.
        if (moreTypes_[i] != XCB_ATOM_NONE && t == moreTypes_[i]) return kMoreTypes[i].second;
      }
    }
    // A type was given but is unknown here. Without any type, EWMH has a transient window count as
    // a dialog and others as normal.
    if (!types.empty()) return WindowType::other;
    return transient ? WindowType::dialog : WindowType::normal;
  }

  // Waits for the window manager's answer: done when the frame is the target, or once it has
  // changed and then stayed still for a moment (the window manager chose another size), or at
  // the deadline (a window manager that ignores the request).
  std::expected<Rect, X11Error> awaitFrame(xcb_window_t id, const Rect& target,
                                           std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSettle = std::chrono::milliseconds(40);
    auto first = frame(id);
    if (!first) return first;
    Rect last = *first;
    std::optional<Clock::time_point> changed;
    while (true) {
      auto current = frame(id);
      if (!current || *current == target) return current;
      const auto now = Clock::now();
      // Each further change restarts the settling time, so a window that is still being animated
      // is not reported halfway.
      if (*current != last) {
        last = *current;
        changed = now;
      }
      // If the target is 800 wide and the window stops at 796, that frame is returned once it has
      // stayed the same for 40 ms.
      if (now >= deadline || (changed && now - *changed >= kSettle)) return current;
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  Connection& conn_;
  // Null when the connection is borrowed; the caller must then keep it alive longer than this
  // object.
  std::unique_ptr<Connection> owned_;
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::array<xcb_atom_t, kMoreTypes.size()> moreTypes_{};
};

}  // namespace

ActiveWindowHistory::ActiveWindowHistory(Connection& connection) : connection_(connection) {
  if (!connection_.alive()) return;
  // Add property changes of the root to what this client already selects there (Qt's mask).
  auto attributes = connection_.reply(xcb_get_window_attributes(connection_.raw(), connection_.root()),
                                      xcb_get_window_attributes_reply);
  // The event mask is replaced as a whole, so sending only the property bit would drop the events
  // this client already receives.
  const std::uint32_t mask =
      (attributes ? (*attributes)->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_.raw(), connection_.root(), XCB_CW_EVENT_MASK, &mask);
  connection_.flush();
  subscription_ = connection_.subscribe([this](const xcb_generic_event_t& event) {
    if (eventType(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (change.window == connection_.root() && change.atom == connection_.atom(A::_NET_ACTIVE_WINDOW)) read();
    // False even after a match, because this only observes the event.
    return false;
  });
  // Starts with the window that is active now, since events report only later changes.
  read();
}

// No active window and a failed read both count as 0. An unchanged value returns early, so
// repeated calls neither lose previous_ nor move changed_ forward.
void ActiveWindowHistory::read() {
  WindowID now = 0;
  if (auto value = connection_.property(connection_.root(), A::_NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW)) {
    if (auto ids = value->values32(); !ids.empty()) now = ids.front();
  }
  if (now == current_) return;
  previous_ = current_;
  current_ = now;
  changed_ = std::chrono::steady_clock::now();
}

std::optional<WindowID> ActiveWindowHistory::activeOrJustBefore(std::chrono::milliseconds within) {
  read();  // events not yet delivered
  if (current_ != 0) return current_;
  // If the focus left a window 200 ms ago and nothing is active, a limit of 500 ms still returns
  // that window and one of 100 ms does not. The time counts from when read() noticed the change.
  if (previous_ != 0 && std::chrono::steady_clock::now() - changed_ <= within) return previous_;
  return std::nullopt;
}

// Borrows the connection, which must outlive the returned object.
std::unique_ptr<WindowSystem> windowSystem(Connection& connection) {
  return std::make_unique<XcbWindowSystem>(connection, nullptr);
}

// Returns null when the display cannot be opened or has no screen.
std::unique_ptr<WindowSystem> connectWindowSystem(const char* display) {
  auto connection = Connection::open(display);
  if (!connection || !(*connection)->screen()) return nullptr;
  // Bound before the pointer is moved; the move hands over ownership but leaves the Connection at
  // the same address, so the reference stays valid.
  Connection& c = **connection;
  return std::make_unique<XcbWindowSystem>(c, std::move(*connection));
}

}  // namespace quorvane::x11
