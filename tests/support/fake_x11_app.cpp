/*
 * Acts as a second X11 client that tests can copy from. The constructor creates and maps a window
 * on its own xcb connection, then starts a thread whose loop answers selection requests, feeds
 * incremental transfers and reacts to Ctrl+C. Tests call own and waitUntilActive on that same
 * connection while the loop runs, which xcb allows. The owned_ map is shared by both sides under
 * mutex_; transfer_ stays with the serving thread.
 */
#include "tests/support/fake_x11_app.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvane::testing {
namespace {

constexpr xcb_keycode_t kKeyC = 54;  // evdev KEY_C + 8

}  // namespace

xcb_atom_t FakeX11App::atom(const std::string& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return result;
}

FakeX11App::FakeX11App(Options options) : options_(std::move(options)), connection_(xcb_connect(nullptr, nullptr)) {
  if (xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  window_ = xcb_generate_id(connection_);
  const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 100, 100, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  std::string wmClass = options_.instance;
  wmClass.push_back('\0');
  wmClass += options_.className;
  wmClass.push_back('\0');
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      wmClass.size(), wmClass.data());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      options_.className.size(), options_.className.data());
  // WM_HINTS with input: the window takes keyboard focus when activated.
  const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                      hints);
  xcb_map_window(connection_, window_);
  xcb_flush(connection_);
  // Started last, because the thread reads window_ without a lock and may need it at once.
  thread_ = std::thread([this] { run(); });
}

FakeX11App::~FakeX11App() {
  // The loop notices stop_ after one 20 ms poll, or later if it is serving or sleeping out a copy
  // delay. The join comes before the disconnect because the thread still uses the connection.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  xcb_disconnect(connection_);
}

// Runs on a test's thread or, after Ctrl+C, on the serving thread. The targets are stored before
// ownership is requested, so a paste that arrives right away finds them.
void FakeX11App::own(const std::string& selection, std::map<std::string, std::string> targets) {
  const xcb_atom_t name = atom(selection);
  {
    std::lock_guard lock(mutex_);
    owned_[name] = std::move(targets);
  }
  xcb_set_selection_owner(connection_, window_, name, XCB_CURRENT_TIME);
  // The server handles one client's requests in order, so the reply to this unrelated query proves
  // that the ownership request was processed.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Asks at once and again about every 250 ms, while it checks the root window's property every 20
// ms. A timeout of zero returns false without asking.
bool FakeX11App::waitUntilActive(int timeoutMs) {
  const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto nextAsk = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::chrono::steady_clock::now() >= nextAsk) {
      // As a pager asks it (source 2), which window managers honour without focus-stealing rules.
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = window_;
      message.type = active;
      message.data.data32[0] = 2;
      message.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(connection_, 0, root_,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&message));
      xcb_flush(connection_);
      nextAsk += std::chrono::milliseconds(250);
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool isActive = reply && xcb_get_property_value_length(reply) == 4 &&
                          *static_cast<xcb_window_t*>(xcb_get_property_value(reply)) == window_;
    std::free(reply);
    if (isActive) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void FakeX11App::serve(const xcb_selection_request_event_t& request) {
  // Old clients may send no property; by ICCCM convention the target atom then names it.
  xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  std::map<std::string, std::string> targets;
  {
    std::lock_guard lock(mutex_);
    auto it = owned_.find(request.selection);
    // Copied so that the lock is released before the blocking atom lookups below. An unowned
    // selection leaves the map empty: TARGETS then lists only itself and other targets are
    // refused.
    if (it != owned_.end()) targets = it->second;
  }
  const xcb_atom_t targetsAtom = atom("TARGETS");
  bool served = false;
  if (request.target == targetsAtom) {
    std::vector<xcb_atom_t> atoms{targetsAtom};
    for (const auto& [name, bytes] : targets) atoms.push_back(atom(name));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        atoms.size(), atoms.data());
    served = true;
  } else {
    for (const auto& [name, bytes] : targets) {
      if (atom(name) != request.target) continue;
      if (options_.incrementalChunk > 0 && bytes.size() > options_.incrementalChunk) {
        // The size first; each time the requestor deletes the property, the next piece.
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Property deletions on another client's window are reported only to clients that select
        // them. This must come before the property is written, or the first deletion could be
        // missed.
        xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, atom("INCR"), 32, 1,
                            &size);
        transfer_ = Transfer{request.requestor, property, request.target, bytes, 0, false};
      } else {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                            bytes.size(), bytes.data());
      }
      served = true;
      break;
    }
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  // XCB_NONE tells the requestor that the target was refused; a notification goes out either way,
  // so it is not left waiting.
  notify.property = served ? property : XCB_NONE;
  xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  xcb_flush(connection_);
}

// Each deletion by the requestor triggers one piece. With 10 bytes and a chunk of 4, the first
// deletion (of the size) sends 4 bytes, the next ones 4, 2 and 0, and the fifth clears transfer_.
void FakeX11App::continueTransfer(const xcb_property_notify_event_t& notify) {
  // Writing a piece raises a property event too, with the state for a new value; without the state
  // check each piece would set off the next.
  if (!transfer_ || notify.window != transfer_->requestor || notify.atom != transfer_->property ||
      notify.state != XCB_PROPERTY_DELETE) {
    return;
  }
  if (transfer_->done) {
    transfer_.reset();
    return;
  }
  const std::size_t size = std::min(options_.incrementalChunk, transfer_->data.size() - transfer_->offset);
  // A zero-length piece ends the transfer.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer_->requestor, transfer_->property, transfer_->type,
                      8, size, transfer_->data.data() + transfer_->offset);
  transfer_->offset += size;
  if (size == 0) transfer_->done = true;
  xcb_flush(connection_);
}

void FakeX11App::run() {
  const int fd = xcb_get_file_descriptor(connection_);
  while (!stop_ && !xcb_connection_has_error(connection_)) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 20);
    // The queue is drained even when poll times out: a thread waiting for a reply may already have
    // read events off the socket, so the descriptor would stay quiet.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_SELECTION_REQUEST) {
        serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
      } else if (type == XCB_SELECTION_CLEAR) {
        std::lock_guard lock(mutex_);
        owned_.erase(reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection);
      } else if (type == XCB_PROPERTY_NOTIFY) {
        continueTransfer(*reinterpret_cast<xcb_property_notify_event_t*>(event));
      } else if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        // Caps Lock and Mod2 (usually Num Lock) are masked out, so they do not hide a Ctrl+C,
        // while Ctrl+Shift+C does not count as one.
        const uint16_t held = press->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        if (press->detail == kKeyC && held == XCB_MOD_MASK_CONTROL) {
          ++copies_;
          if (options_.copies) {
            // The delay blocks this thread, so selection requests wait too. The press is already
            // counted, so copyPresses can rise before the clipboard changes.
            if (options_.copyDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.copyDelayMs));
            own("CLIPBOARD", {{"UTF8_STRING", *options_.copies}, {"text/plain;charset=utf-8", *options_.copies}});
          }
        }
      }
      std::free(event);
    }
  }
}

}  // namespace quorvane::testing
