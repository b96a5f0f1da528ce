#include "platform/x11/x11_windows.h"

#include <poll.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>

namespace quorvane::x11 {

std::string_view describe(WindowError error) {
  switch (error) {
    case WindowError::noConnection: return "no connection to the X server";
    case WindowError::windowGone: return "the window no longer exists";
    case WindowError::requestFailed: return "the X server refused the request";
  }
  return "unknown window error";
}

namespace {

template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// The atoms this layer uses, interned once per connection.
enum Atom : std::size_t {
  NET_SUPPORTING_WM_CHECK, NET_CLIENT_LIST, NET_CLIENT_LIST_STACKING, NET_ACTIVE_WINDOW,
  NET_CURRENT_DESKTOP, NET_WORKAREA, NET_WM_DESKTOP, NET_WM_PID, NET_WM_NAME, NET_FRAME_EXTENTS,
  GTK_FRAME_EXTENTS, NET_WM_STRUT, NET_WM_STRUT_PARTIAL, NET_WM_STATE, NET_WM_STATE_HIDDEN,
  NET_WM_STATE_MAXIMIZED_VERT, NET_WM_STATE_MAXIMIZED_HORZ, NET_WM_STATE_FULLSCREEN,
  NET_MOVERESIZE_WINDOW, NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_NORMAL, NET_WM_WINDOW_TYPE_DIALOG,
  NET_WM_WINDOW_TYPE_UTILITY, NET_WM_WINDOW_TYPE_TOOLBAR, NET_WM_WINDOW_TYPE_MENU,
  NET_WM_WINDOW_TYPE_DROPDOWN_MENU, NET_WM_WINDOW_TYPE_POPUP_MENU, NET_WM_WINDOW_TYPE_SPLASH,
  NET_WM_WINDOW_TYPE_DOCK, NET_WM_WINDOW_TYPE_DESKTOP, NET_WM_WINDOW_TYPE_NOTIFICATION,
  UTF8_STRING, kAtomCount
};
constexpr std::array<const char*, kAtomCount> kAtomNames{
    "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP", "_NET_WORKAREA", "_NET_WM_DESKTOP",
    "_NET_WM_PID", "_NET_WM_NAME", "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS", "_NET_WM_STRUT",
    "_NET_WM_STRUT_PARTIAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
    "_NET_MOVERESIZE_WINDOW", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "UTF8_STRING"};

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kSourcePager = 2;

std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  return {data, data + xcb_get_property_value_length(reply) / 4};
}

std::string bytes(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

Rect intersection(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= x || bottom <= y) return {x, y, 0, 0};
  return {x, y, right - x, bottom - y};
}

long area(const Rect& r) { return static_cast<long>(r.width) * r.height; }

// The parts of a window's properties and geometry read in one round trip.
struct WindowCookies {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t frameExtents, gtkExtents, pid, wmClass, netName, wmName, type, state,
      desktop, transientFor;
};

class XcbWindowSystem final : public WindowSystem {
 public:
  XcbWindowSystem(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies;
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      cookies[i] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                   kAtomNames[i]);
    }
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookies[i], nullptr));
      atoms_[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
  }
  ~XcbWindowSystem() override { xcb_disconnect(c_); }

  bool hasEWMHWindowManager() override {
    if (broken()) return false;
    const auto check = rootCardinals(NET_SUPPORTING_WM_CHECK);
    if (check.empty() || check[0] == XCB_WINDOW_NONE) return false;
    const auto self = propertyCardinals(check[0], atoms_[NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW);
    return !self.empty() && self[0] == check[0];
  }

  std::vector<Monitor> monitors() override {
    if (broken()) return {};
    std::vector<Monitor> result = randrMonitors();
    if (result.empty()) {
      Reply<xcb_get_geometry_reply_t> g(
          xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
      if (!g) return {};
      result.push_back({"", {0, 0, g->width, g->height}, {}, true});
    }
    std::stable_partition(result.begin(), result.end(), [](const Monitor& m) { return m.primary; });
    fillWorkAreas(result);
    return result;
  }

  std::optional<WindowID> activeWindow() override {
    if (broken()) return std::nullopt;
    const auto active = rootCardinals(NET_ACTIVE_WINDOW);
    if (active.empty() || active[0] == XCB_WINDOW_NONE) return std::nullopt;
    return active[0];
  }

  std::vector<WindowInfo> windows() override {
    if (broken()) return {};
    auto ids = rootCardinals(NET_CLIENT_LIST_STACKING);
    if (ids.empty()) ids = rootCardinals(NET_CLIENT_LIST);
    std::reverse(ids.begin(), ids.end());
    const std::uint32_t desktop = currentDesktop();
    std::vector<WindowCookies> cookies;
    cookies.reserve(ids.size());
    for (const auto id : ids) cookies.push_back(request(id));
    std::vector<WindowInfo> result;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      bool viewable = false;
      if (auto info = collect(ids[i], cookies[i], desktop, &viewable); info && viewable) {
        result.push_back(std::move(*info));
      }
    }
    return result;
  }

  std::expected<WindowInfo, WindowError> window(WindowID id) override {
    if (broken()) return std::unexpected(WindowError::noConnection);
    const std::uint32_t desktop = currentDesktop();
    return collect(id, request(id), desktop, nullptr);
  }

  std::expected<Rect, WindowError> frame(WindowID id) override {
    if (broken()) return std::unexpected(WindowError::noConnection);
    const auto geometry = xcb_get_geometry(c_, id);
    const auto origin = xcb_translate_coordinates(c_, id, root_, 0, 0);
    const auto extents = getProperty(id, atoms_[NET_FRAME_EXTENTS], XCB_ATOM_CARDINAL);
    const auto gtk = getProperty(id, atoms_[GTK_FRAME_EXTENTS], XCB_ATOM_CARDINAL);
    return outerFrame(geometry, origin, extents, gtk);
  }

  std::expected<Rect, WindowError> setFrame(WindowID id, Rect target,
                                            std::chrono::milliseconds timeout) override {
    if (broken()) return std::unexpected(WindowError::noConnection);
    auto info = window(id);
    if (!info) return std::unexpected(info.error());
    // Before the move, so the window manager does not put a maximised geometry back over it.
    if (info->maximized) {
      sendToRoot(id, atoms_[NET_WM_STATE],
                 {kStateRemove, atoms_[NET_WM_STATE_MAXIMIZED_VERT],
                  atoms_[NET_WM_STATE_MAXIMIZED_HORZ], kSourcePager, 0});
    }
    if (info->fullscreen) {
      sendToRoot(id, atoms_[NET_WM_STATE],
                 {kStateRemove, atoms_[NET_WM_STATE_FULLSCREEN], 0, kSourcePager, 0});
    }
    if (info->maximized || info->fullscreen) {
      // The frame extents change with the state (no borders when maximised), so wait for it.
      awaitState(id, timeout / 2);
    }
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, id, XCB_CW_EVENT_MASK, &mask);
    std::expected<Rect, WindowError> result = std::unexpected(WindowError::requestFailed);
    // A second round when the frame extents changed under the first request.
    for (int round = 0; round < 2; ++round) {
      const Extents wm = extents(id, NET_FRAME_EXTENTS);
      const Extents shadow = extents(id, GTK_FRAME_EXTENTS);
      // The request names the client window's size, and with north-west gravity the position
      // of the window manager's frame; the shadow lies inside the client window.
      const int clientWidth = target.width - wm.left - wm.right + shadow.left + shadow.right;
      const int clientHeight = target.height - wm.top - wm.bottom + shadow.top + shadow.bottom;
      if (clientWidth < 1 || clientHeight < 1) break;
      constexpr std::uint32_t kNorthWest = 1;
      constexpr std::uint32_t kAllValues = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11);
      sendToRoot(id, atoms_[NET_MOVERESIZE_WINDOW],
                 {kNorthWest | kAllValues | (kSourcePager << 12),
                  static_cast<std::uint32_t>(target.x - shadow.left),
                  static_cast<std::uint32_t>(target.y - shadow.top),
                  static_cast<std::uint32_t>(clientWidth),
                  static_cast<std::uint32_t>(clientHeight)});
      result = awaitFrame(id, target, timeout);
      if (!result || *result == target || extents(id, NET_FRAME_EXTENTS) == wm) break;
    }
    const std::uint32_t none = 0;
    xcb_change_window_attributes(c_, id, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c_);
    return result;
  }

  std::expected<void, WindowError> activate(WindowID id) override {
    if (broken()) return std::unexpected(WindowError::noConnection);
    if (auto f = frame(id); !f) return std::unexpected(f.error());
    sendToRoot(id, atoms_[NET_ACTIVE_WINDOW], {kSourcePager, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(c_);
    return {};
  }

 private:
  struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const Extents&, const Extents&) = default;
  };

  bool broken() const { return xcb_connection_has_error(c_) != 0; }

  xcb_get_property_cookie_t getProperty(xcb_window_t w, xcb_atom_t atom, xcb_atom_t type) {
    return xcb_get_property(c_, 0, w, atom, type, 0, 1 << 16);
  }
  Reply<xcb_get_property_reply_t> property(xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c_, cookie, nullptr));
  }
  std::vector<std::uint32_t> propertyCardinals(xcb_window_t w, xcb_atom_t atom, xcb_atom_t type) {
    return cardinals(property(getProperty(w, atom, type)).get());
  }
  std::vector<std::uint32_t> rootCardinals(Atom atom) {
    return propertyCardinals(root_, atoms_[atom], XCB_GET_PROPERTY_TYPE_ANY);
  }
  std::uint32_t currentDesktop() {
    const auto d = rootCardinals(NET_CURRENT_DESKTOP);
    return d.empty() ? 0 : d[0];
  }
  Extents extents(xcb_window_t w, Atom atom) {
    const auto v = propertyCardinals(w, atoms_[atom], XCB_ATOM_CARDINAL);
    if (v.size() < 4) return {};
    return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
            static_cast<int>(v[3])};
  }

  void sendToRoot(xcb_window_t w, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }

  std::vector<Monitor> randrMonitors() {
    const auto* ext = xcb_get_extension_data(c_, &xcb_randr_id);
    if (!ext || !ext->present) return {};
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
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
    for (auto& m : monitors) m.workArea = m.geometry;
    const std::uint32_t desktop = currentDesktop();
    if (gtkWorkAreas(monitors, desktop)) return;
    if (strutWorkAreas(monitors)) return;
    const auto workarea = rootCardinals(NET_WORKAREA);
    if (workarea.size() < 4 * (static_cast<std::size_t>(desktop) + 1)) return;
    const auto* w = &workarea[4 * desktop];
    const Rect area{static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                    static_cast<int>(w[3])};
    for (auto& m : monitors) m.workArea = intersection(m.geometry, area);
  }

  bool gtkWorkAreas(std::vector<Monitor>& monitors, std::uint32_t desktop) {
    const std::string name = "_GTK_WORKAREAS_D" + std::to_string(desktop);
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    const auto v = propertyCardinals(root_, atom->atom, XCB_ATOM_CARDINAL);
    if (v.size() < 4) return false;
    for (auto& m : monitors) {
      // The list is in the desktop's monitor order: match each area to the monitor it lies on.
      Rect best = m.geometry;
      long bestArea = 0;
      for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
        const Rect r{static_cast<int>(v[i]), static_cast<int>(v[i + 1]), static_cast<int>(v[i + 2]),
                     static_cast<int>(v[i + 3])};
        if (const long a = area(intersection(r, m.geometry)); a > bestArea) {
          best = intersection(r, m.geometry);
          bestArea = a;
        }
      }
      m.workArea = best;
    }
    return true;
  }

  bool strutWorkAreas(std::vector<Monitor>& monitors) {
    Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
    if (!root) return false;
    const int rootW = root->width, rootH = root->height;
    const auto clients = rootCardinals(NET_CLIENT_LIST);
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    for (const auto id : clients) {
      cookies.emplace_back(getProperty(id, atoms_[NET_WM_STRUT_PARTIAL], XCB_ATOM_CARDINAL),
                           getProperty(id, atoms_[NET_WM_STRUT], XCB_ATOM_CARDINAL));
    }
    bool any = false;
    for (const auto& [partialCookie, plainCookie] : cookies) {
      auto partial = cardinals(property(partialCookie).get());
      auto plain = cardinals(property(plainCookie).get());
      std::array<int, 12> s{};
      if (partial.size() >= 12) {
        for (int i = 0; i < 12; ++i) s[i] = static_cast<int>(partial[i]);
      } else if (plain.size() >= 4) {
        for (int i = 0; i < 4; ++i) s[i] = static_cast<int>(plain[i]);
        s[5] = s[7] = rootH - 1;
        s[9] = s[11] = rootW - 1;
      } else {
        continue;
      }
      // Each strut is a band along one root edge; it takes its depth from every monitor it covers.
      const std::array<Rect, 4> bands{
          Rect{0, s[4], s[0], s[5] - s[4] + 1},                   // left
          Rect{rootW - s[1], s[6], s[1], s[7] - s[6] + 1},        // right
          Rect{s[8], 0, s[9] - s[8] + 1, s[2]},                   // top
          Rect{s[10], rootH - s[3], s[11] - s[10] + 1, s[3]},     // bottom
      };
      for (auto& m : monitors) {
        Rect& w = m.workArea;
        for (int edge = 0; edge < 4; ++edge) {
          if (area(intersection(bands[edge], m.geometry)) == 0) continue;
          any = true;
          const int right = w.x + w.width, bottom = w.y + w.height;
          switch (edge) {
            case 0: w.x = std::max(w.x, s[0]); w.width = right - w.x; break;
            case 1: w.width = std::min(right, rootW - s[1]) - w.x; break;
            case 2: w.y = std::max(w.y, s[2]); w.height = bottom - w.y; break;
            case 3: w.height = std::min(bottom, rootH - s[3]) - w.y; break;
          }
          w.width = std::max(w.width, 0);
          w.height = std::max(w.height, 0);
        }
      }
    }
    return any;
  }

  WindowCookies request(xcb_window_t id) {
    return {xcb_get_window_attributes(c_, id),
            xcb_get_geometry(c_, id),
            xcb_translate_coordinates(c_, id, root_, 0, 0),
            getProperty(id, atoms_[NET_FRAME_EXTENTS], XCB_ATOM_CARDINAL),
            getProperty(id, atoms_[GTK_FRAME_EXTENTS], XCB_ATOM_CARDINAL),
            getProperty(id, atoms_[NET_WM_PID], XCB_ATOM_CARDINAL),
            getProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
            getProperty(id, atoms_[NET_WM_NAME], atoms_[UTF8_STRING]),
            getProperty(id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY),
            getProperty(id, atoms_[NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM),
            getProperty(id, atoms_[NET_WM_STATE], XCB_ATOM_ATOM),
            getProperty(id, atoms_[NET_WM_DESKTOP], XCB_ATOM_CARDINAL),
            getProperty(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW)};
  }

  // Every reply is taken, also after an error, so none is left queued on the connection.
  std::expected<Rect, WindowError> outerFrame(xcb_get_geometry_cookie_t geometryCookie,
                                              xcb_translate_coordinates_cookie_t originCookie,
                                              xcb_get_property_cookie_t extentsCookie,
                                              xcb_get_property_cookie_t gtkCookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, geometryCookie, &error));
    std::free(error);
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c_, originCookie, nullptr));
    const auto wm = cardinals(property(extentsCookie).get());
    const auto shadow = cardinals(property(gtkCookie).get());
    if (!geometry || !origin) {
      return std::unexpected(broken() ? WindowError::noConnection : WindowError::windowGone);
    }
    Rect r{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    if (wm.size() >= 4) {
      r = {r.x - static_cast<int>(wm[0]), r.y - static_cast<int>(wm[2]),
           r.width + static_cast<int>(wm[0] + wm[1]), r.height + static_cast<int>(wm[2] + wm[3])};
    }
    if (shadow.size() >= 4) {
      r = {r.x + static_cast<int>(shadow[0]), r.y + static_cast<int>(shadow[2]),
           r.width - static_cast<int>(shadow[0] + shadow[1]),
           r.height - static_cast<int>(shadow[2] + shadow[3])};
    }
    return r;
  }

  std::expected<WindowInfo, WindowError> collect(xcb_window_t id, const WindowCookies& k,
                                                 std::uint32_t desktop, bool* viewable) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c_, k.attributes, nullptr));
    auto frame = outerFrame(k.geometry, k.origin, k.frameExtents, k.gtkExtents);
    const auto pid = cardinals(property(k.pid).get());
    const std::string wmClass = bytes(property(k.wmClass).get());
    std::string title = bytes(property(k.netName).get());
    const std::string wmName = bytes(property(k.wmName).get());
    const auto types = cardinals(property(k.type).get());
    const auto states = cardinals(property(k.state).get());
    const auto onDesktop = cardinals(property(k.desktop).get());
    const auto transientFor = cardinals(property(k.transientFor).get());
    if (!attributes || !frame) {
      return std::unexpected(frame ? WindowError::windowGone : frame.error());
    }
    if (viewable) *viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;

    WindowInfo info;
    info.id = id;
    info.frame = *frame;
    info.pid = pid.empty() ? 0 : pid[0];
    const auto split = wmClass.find('\0');
    info.instanceName = wmClass.substr(0, split);
    if (split != std::string::npos) {
      info.className = wmClass.substr(split + 1);
      if (const auto end = info.className.find('\0'); end != std::string::npos) {
        info.className.resize(end);
      }
    }
    info.title = title.empty() ? wmName : title;
    info.type = windowType(types, !transientFor.empty() && transientFor[0] != XCB_WINDOW_NONE);
    bool vert = false, horz = false;
    for (const auto s : states) {
      if (s == atoms_[NET_WM_STATE_HIDDEN]) info.minimized = true;
      if (s == atoms_[NET_WM_STATE_MAXIMIZED_VERT]) vert = true;
      if (s == atoms_[NET_WM_STATE_MAXIMIZED_HORZ]) horz = true;
      if (s == atoms_[NET_WM_STATE_FULLSCREEN]) info.fullscreen = true;
    }
    info.maximized = vert || horz;
    info.onCurrentDesktop =
        onDesktop.empty() || onDesktop[0] == kAllDesktops || onDesktop[0] == desktop;
    return info;
  }

  WindowType windowType(std::span<const std::uint32_t> types, bool transient) const {
    const std::pair<Atom, WindowType> known[] = {
        {NET_WM_WINDOW_TYPE_NORMAL, WindowType::normal},
        {NET_WM_WINDOW_TYPE_DIALOG, WindowType::dialog},
        {NET_WM_WINDOW_TYPE_UTILITY, WindowType::utility},
        {NET_WM_WINDOW_TYPE_TOOLBAR, WindowType::toolbar},
        {NET_WM_WINDOW_TYPE_MENU, WindowType::menu},
        {NET_WM_WINDOW_TYPE_DROPDOWN_MENU, WindowType::menu},
        {NET_WM_WINDOW_TYPE_POPUP_MENU, WindowType::menu},
        {NET_WM_WINDOW_TYPE_SPLASH, WindowType::splash},
        {NET_WM_WINDOW_TYPE_DOCK, WindowType::dock},
        {NET_WM_WINDOW_TYPE_DESKTOP, WindowType::desktop},
        {NET_WM_WINDOW_TYPE_NOTIFICATION, WindowType::notification},
    };
    for (const auto t : types) {
      for (const auto& [atom, type] : known) {
        if (atoms_[atom] != XCB_ATOM_NONE && t == atoms_[atom]) return type;
      }
    }
    if (!types.empty()) return WindowType::other;
    return transient ? WindowType::dialog : WindowType::normal;
  }

  void awaitState(xcb_window_t id, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto info = window(id);
      if (!info || (!info->maximized && !info->fullscreen)) return;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&p, 1, 5);
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) {
      }
    }
  }

  // Waits for the window manager to configure the window: done when the frame is the target,
  // or once configure notices have stopped for a moment (the window manager chose another
  // size), or at the deadline.
  std::expected<Rect, WindowError> awaitFrame(xcb_window_t id, const Rect& target,
                                              std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSettle = std::chrono::milliseconds(40);
    xcb_flush(c_);
    const auto deadline = Clock::now() + timeout;
    std::optional<Clock::time_point> lastNotice;
    while (true) {
      auto current = frame(id);
      if (!current || *current == target) return current;
      const auto now = Clock::now();
      auto until = deadline;
      if (lastNotice) until = std::min(until, *lastNotice + kSettle);
      if (now >= until) return current;
      bool noticed = false;
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) {
        if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY ||
            (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
          noticed = true;
        }
      }
      if (noticed) {
        lastNotice = Clock::now();
        continue;
      }
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      ::poll(&p, 1, static_cast<int>(std::max<long>(1, wait.count())));
      if (broken()) return std::unexpected(WindowError::noConnection);
    }
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  std::array<xcb_atom_t, kAtomCount> atoms_{};
};

}  // namespace

std::unique_ptr<WindowSystem> connectWindowSystem(const char* display) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display, &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::make_unique<XcbWindowSystem>(c, it.data->root);
}

}  // namespace quorvane::x11
