#include "platform/x11/screen_grab.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace quorvane::x11 {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

xcb_screen_t* firstScreen(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  return it.rem ? it.data : nullptr;
}

// How the root window's pixels are laid out in an image reply.
struct PixelFormat {
  int bitsPerPixel = 0;
  int scanlinePad = 32;
  bool msbFirst = false;
  std::uint32_t red = 0, green = 0, blue = 0;
  // 32-bit little-endian 8-8-8 pixels: only the undefined fourth byte needs setting.
  bool native() const {
    return bitsPerPixel == 32 && !msbFirst && red == 0xff0000 && green == 0xff00 && blue == 0xff;
  }
  bool usable() const {
    return (bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32) && red && green && blue;
  }
  int bytesPerLine(int width) const {
    const int bits = width * bitsPerPixel;
    return ((bits + scanlinePad - 1) / scanlinePad) * scanlinePad / 8;
  }
};

PixelFormat formatOf(xcb_connection_t* connection, const xcb_screen_t& screen) {
  PixelFormat format;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  format.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == screen.root_depth) {
      format.bitsPerPixel = it.data->bits_per_pixel;
      format.scanlinePad = it.data->scanline_pad;
    }
  }
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id != screen.root_visual) continue;
      if (visuals.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visuals.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
        return format;
      }
      format.red = visuals.data->red_mask;
      format.green = visuals.data->green_mask;
      format.blue = visuals.data->blue_mask;
    }
  }
  return format;
}

// `work(from, to)` over [0, count), in a few pieces at once for large work (a display of more
// than about two million pixels).
template <typename Work>
void inPieces(std::size_t count, std::size_t pixels, const Work& work) {
  const std::size_t pieces = std::clamp<std::size_t>(pixels / 2'000'000, 1, 4);
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < pieces; ++i) helpers.emplace_back(work, count * i / pieces, count * (i + 1) / pieces);
  work(0, count / pieces);
}

// The alpha byte as Qt's opaque 32-bit format requires it.
void makeOpaque(std::uint8_t* pixels, int width, int height, int bytesPerLine) {
  inPieces(std::size_t(height), std::size_t(width) * std::size_t(height), [=](std::size_t from, std::size_t to) {
    for (std::size_t y = from; y < to; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * std::size_t(bytesPerLine));
      for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
  });
}

// One channel of a pixel value, scaled to 8 bits to the nearest.
std::uint32_t channel(std::uint32_t value, std::uint32_t mask) {
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return (((value & mask) >> shift) * 255u + max / 2) / max;
}

// Pixels of another layout (16 or 24 bits, 10-bit channels, the other byte order) turned into
// opaque 0xFFRRGGBB.
std::shared_ptr<std::uint32_t[]> convert(const std::uint8_t* data, int width, int height,
                                         const PixelFormat& format) {
  auto out = std::shared_ptr<std::uint32_t[]>(new std::uint32_t[std::size_t(width) * std::size_t(height)]);
  const int bytes = format.bitsPerPixel / 8;
  const int sourceLine = format.bytesPerLine(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = data + std::size_t(y) * std::size_t(sourceLine);
    std::uint32_t* target = out.get() + std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * bytes;
      std::uint32_t value = 0;
      for (int b = 0; b < bytes; ++b) {
        value |= std::uint32_t(p[b]) << (8 * (format.msbFirst ? bytes - 1 - b : b));
      }
      target[x] = 0xFF000000u | (channel(value, format.red) << 16) | (channel(value, format.green) << 8) |
                  channel(value, format.blue);
    }
  }
  return out;
}

// A grab of `data` (a reply's image of `format`), made opaque in place or converted.
std::expected<ScreenGrab, ScreenGrabError> finish(std::uint8_t* data, std::size_t length, PixelArea area,
                                                  const PixelFormat& format, std::shared_ptr<void> owner) {
  const int sourceLine = format.bytesPerLine(area.width);
  if (length < std::size_t(sourceLine) * std::size_t(area.height)) {
    return std::unexpected(ScreenGrabError::requestFailed);
  }
  ScreenGrab grab;
  grab.width = area.width;
  grab.height = area.height;
  if (format.native()) {
    makeOpaque(data, area.width, area.height, sourceLine);
    grab.bytesPerLine = sourceLine;
    grab.pixels = data;
    grab.owner = std::move(owner);
    return grab;
  }
  auto converted = convert(data, area.width, area.height, format);
  grab.bytesPerLine = area.width * 4;
  grab.pixels = reinterpret_cast<const std::uint8_t*>(converted.get());
  grab.owner = std::move(converted);
  return grab;
}

std::expected<ScreenGrab, ScreenGrabError> readOverSocket(xcb_connection_t* connection, xcb_window_t root,
                                                          PixelArea area, const PixelFormat& format) {
  xcb_generic_error_t* error = nullptr;
  auto reply = own(xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x), int16_t(area.y),
                    uint16_t(area.width), uint16_t(area.height), ~0u),
      &error));
  std::free(error);
  if (!reply) return std::unexpected(ScreenGrabError::requestFailed);
  auto* data = xcb_get_image_data(reply.get());
  const auto length = std::size_t(xcb_get_image_data_length(reply.get()));
  return finish(data, length, area, format, std::shared_ptr<void>(reply.release(), &std::free));
}

// A block of memory the server can write images into: made and attached once, then reused,
// since attaching costs a round trip and the server's own mapping. Its pages are only there
// while a snapshot uses them.
struct Segment {
  xcb_shm_seg_t id = 0;
  void* memory = nullptr;
  std::size_t size = 0;
};

// An idle segment's pages given back (in the server's mapping too); the attachment stays.
void releasePages(const Segment& s) { (void)::madvise(s.memory, s.size, MADV_REMOVE); }

// Fresh pages for a read, taken on several threads at once: faulted in one by one by the server's
// writes and then by ours, a 4K display's pages cost more than the read itself. Where the kernel
// cannot (before Linux 5.14) the writes take them.
void populatePages(const Segment& s) {
#ifdef MADV_POPULATE_WRITE
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = (s.size + page - 1) / page;
  inPieces(pages, s.size / 4, [&](std::size_t from, std::size_t to) {
    if (to > from) {
      (void)::madvise(static_cast<std::uint8_t*>(s.memory) + from * page, std::min(s.size - from * page, (to - from) * page),
                      MADV_POPULATE_WRITE);
    }
  });
#else
  (void)s;
#endif
}

// The segments not in use, shared with the snapshots that hand theirs back when released.
struct SegmentPool {
  static constexpr std::size_t kept = 4;  // a few displays; any more are given up when released
  std::mutex mutex;
  std::vector<Segment> idle;
  ~SegmentPool() {
    // The server lets go of a client's segments when it disconnects; only the mappings remain.
    for (const Segment& s : idle) ::munmap(s.memory, s.size);
  }
};

std::optional<Segment> makeSegment(xcb_connection_t* connection, std::size_t size) {
  const int fd = ::memfd_create("quorvane-screen", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::ftruncate(fd, off_t(size)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return std::nullopt;
  }
  const xcb_shm_seg_t id = xcb_generate_id(connection);
  // The connection takes the descriptor and closes it once sent.
  if (xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, fd, 0))) {
    std::free(error);
    ::munmap(memory, size);
    return std::nullopt;
  }
  return Segment{id, memory, size};
}

// An idle segment of at least `size` bytes, or a new one.
std::optional<Segment> takeSegment(xcb_connection_t* connection, SegmentPool& pool, std::size_t size) {
  {
    const std::lock_guard lock(pool.mutex);
    auto best = pool.idle.end();
    for (auto it = pool.idle.begin(); it != pool.idle.end(); ++it) {
      if (it->size >= size && (best == pool.idle.end() || it->size < best->size)) best = it;
    }
    if (best != pool.idle.end()) {
      const Segment found = *best;
      pool.idle.erase(best);
      return found;
    }
  }
  return makeSegment(connection, size);
}

// Shared memory the server writes the image into: no pixel crosses the socket.
std::optional<std::expected<ScreenGrab, ScreenGrabError>> readShared(xcb_connection_t* connection,
                                                                     xcb_window_t root, PixelArea area,
                                                                     const PixelFormat& format,
                                                                     const std::shared_ptr<SegmentPool>& pool) {
  const std::size_t size = std::size_t(format.bytesPerLine(area.width)) * std::size_t(area.height);
  auto segment = takeSegment(connection, *pool, size);
  if (!segment) return std::nullopt;
  populatePages(*segment);
  // The snapshot hands the segment back when it is released.
  std::shared_ptr<void> owner(segment->memory, [pool, s = *segment](void*) {
    // Beyond the kept few the server still maps a segment until we disconnect: its pages go
    // all the same.
    releasePages(s);
    const std::lock_guard lock(pool->mutex);
    if (pool->idle.size() < SegmentPool::kept) pool->idle.push_back(s);
    else ::munmap(s.memory, s.size);
  });
  xcb_generic_error_t* error = nullptr;
  auto reply = own(xcb_shm_get_image_reply(
      connection,
      xcb_shm_get_image(connection, root, int16_t(area.x), int16_t(area.y), uint16_t(area.width),
                        uint16_t(area.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
      &error));
  std::free(error);
  if (!reply) return std::nullopt;
  return finish(static_cast<std::uint8_t*>(segment->memory), size, area, format, std::move(owner));
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  auto reply = own(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

struct ScreenReader::State {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_NONE;
  int rootWidth = 0, rootHeight = 0;
  PixelFormat format;
  // Turned off for good when the server cannot attach our memory (a remote display).
  mutable std::atomic<bool> sharedMemory = false;
  std::shared_ptr<SegmentPool> segments = std::make_shared<SegmentPool>();
};

ScreenReader::ScreenReader(xcb_connection_t* connection) : state_(std::make_unique<State>()) {
  if (!connection || xcb_connection_has_error(connection)) return;
  xcb_screen_t* screen = firstScreen(connection);
  if (!screen) return;
  state_->connection = connection;
  state_->root = screen->root;
  state_->rootWidth = screen->width_in_pixels;
  state_->rootHeight = screen->height_in_pixels;
  state_->format = formatOf(connection, *screen);
  // Descriptor passing arrived with MIT-SHM 1.2; a remote server has no shared memory at all,
  // which the first attach finds out.
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
  if (shm && shm->present) {
    auto version = own(xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    state_->sharedMemory = version && (version->major_version > 1 ||
                                       (version->major_version == 1 && version->minor_version >= 2));
  }
}

ScreenReader::~ScreenReader() = default;

bool ScreenReader::usesSharedMemory() const { return state_->sharedMemory; }

void ScreenReader::prepare(const std::vector<PixelArea>& areas) const {
  const State& s = *state_;
  if (!s.sharedMemory) return;
  std::vector<Segment> made;
  for (const PixelArea& a : areas) {
    if (a.width <= 0 || a.height <= 0) continue;
    auto segment = makeSegment(s.connection, std::size_t(s.format.bytesPerLine(a.width)) * std::size_t(a.height));
    if (!segment) {
      s.sharedMemory = false;
      break;
    }
    made.push_back(*segment);
  }
  const std::lock_guard lock(s.segments->mutex);
  for (const Segment& segment : made) {
    if (s.segments->idle.size() < SegmentPool::kept) s.segments->idle.push_back(segment);
    else ::munmap(segment.memory, segment.size);
  }
}

std::expected<ScreenGrab, ScreenGrabError> ScreenReader::read(PixelArea a) const {
  const State& s = *state_;
  if (!s.connection || xcb_connection_has_error(s.connection)) return std::unexpected(ScreenGrabError::noConnection);
  if (!s.format.usable()) return std::unexpected(ScreenGrabError::unsupportedFormat);
  // Clipped to the root window, so a monitor partly outside it still gives what is there.
  const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
  const int x1 = std::min(a.x + a.width, s.rootWidth), y1 = std::min(a.y + a.height, s.rootHeight);
  if (x1 <= x0 || y1 <= y0) return std::unexpected(ScreenGrabError::emptyArea);
  const PixelArea area{x0, y0, x1 - x0, y1 - y0};
  if (s.sharedMemory) {
    if (auto shared = readShared(s.connection, s.root, area, s.format, s.segments)) return std::move(*shared);
    s.sharedMemory = false;
  }
  return readOverSocket(s.connection, s.root, area, s.format);
}

std::vector<std::expected<ScreenGrab, ScreenGrabError>> grabRootAreas(
    xcb_connection_t* connection, const std::vector<PixelArea>& areas) {
  std::vector<std::expected<ScreenGrab, ScreenGrabError>> results(
      areas.size(), std::unexpected(ScreenGrabError::noConnection));
  if (!connection || xcb_connection_has_error(connection)) return results;
  const ScreenReader reader(connection);
  {
    // xcb is thread-safe: each worker waits for its own reply on the shared connection.
    std::vector<std::jthread> workers;
    workers.reserve(areas.size());
    for (std::size_t i = 0; i < areas.size(); ++i) {
      workers.emplace_back([&results, &reader, &areas, i] { results[i] = reader.read(areas[i]); });
    }
  }
  return results;
}

void setOnAllDesktops(xcb_connection_t* connection, xcb_window_t window) {
  if (!connection || window == XCB_NONE || xcb_connection_has_error(connection)) return;
  const uint32_t all = 0xFFFFFFFF;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_DESKTOP"),
                      XCB_ATOM_CARDINAL, 32, 1, &all);
  xcb_flush(connection);
}

void setSkipTaskbarAndPager(xcb_connection_t* connection, xcb_window_t window, bool mapped) {
  if (!connection || window == XCB_NONE || xcb_connection_has_error(connection)) return;
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t skip[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  // Unmapped, the window carries the state itself (toolkits keep states they did not set);
  // once managed only the window manager changes it.
  if (!mapped) {
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 2, skip);
  } else if (xcb_screen_t* screen = firstScreen(connection)) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = state;
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = skip[0];
    event.data.data32[2] = skip[1];
    event.data.data32[3] = 1;  // a normal application
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(connection);
}

bool menuOnScreen(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return false;
  xcb_screen_t* screen = firstScreen(connection);
  if (!screen) return false;
  auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
  if (!tree) return false;
  const xcb_atom_t type = atom(connection, "_NET_WM_WINDOW_TYPE");
  const std::array<xcb_atom_t, 4> menus{atom(connection, "_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                                        atom(connection, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                                        atom(connection, "_NET_WM_WINDOW_TYPE_MENU"),
                                        atom(connection, "_NET_WM_WINDOW_TYPE_COMBO")};
  // Qt's popup menus bypass the window manager and call themselves normal windows.
  const xcb_atom_t normal = atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  // Every request first, then every answer: one round trip for all the windows.
  std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_property_cookie_t>> asked;
  asked.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    asked.emplace_back(xcb_get_window_attributes(connection, children[i]),
                       xcb_get_property(connection, 0, children[i], type, XCB_ATOM_ATOM, 0, 8));
  }
  bool found = false;
  for (const auto& [attributesCookie, typeCookie] : asked) {
    auto attributes = own(xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    auto types = own(xcb_get_property_reply(connection, typeCookie, nullptr));
    if (found || !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !types) continue;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(types.get()));
    const int n = xcb_get_property_value_length(types.get()) / int(sizeof(xcb_atom_t));
    for (int k = 0; k < n && !found; ++k) {
      found = std::find(menus.begin(), menus.end(), values[k]) != menus.end() ||
              (values[k] == normal && attributes->override_redirect);
    }
  }
  return found;
}

bool compositingManagerRuns(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return false;
  auto owner = own(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom(connection, "_NET_WM_CM_S0")), nullptr));
  return owner && owner->owner != XCB_NONE;
}

std::expected<void, InputGrabError> grabInput(xcb_connection_t* connection, xcb_window_t window) {
  if (!connection || window == XCB_NONE) return std::unexpected(InputGrabError::keyboardRefused);
  auto keyboard = own(xcb_grab_keyboard_reply(
      connection,
      xcb_grab_keyboard(connection, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr));
  if (!keyboard || keyboard->status != XCB_GRAB_STATUS_SUCCESS) {
    return std::unexpected(InputGrabError::keyboardRefused);
  }
  const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                        XCB_EVENT_MASK_LEAVE_WINDOW;
  auto pointer = own(xcb_grab_pointer_reply(
      connection,
      xcb_grab_pointer(connection, 1, window, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                       XCB_NONE, XCB_CURRENT_TIME),
      nullptr));
  if (!pointer || pointer->status != XCB_GRAB_STATUS_SUCCESS) {
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    xcb_flush(connection);
    return std::unexpected(InputGrabError::pointerRefused);
  }
  return {};
}

void releaseInput(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return;
  xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
  xcb_flush(connection);
}

}  // namespace quorvane::x11
