/*
 * Fetches a selection's text from the client that owns it and hands the text, or an error, to a
 * callback. readSelectionText queues a request on the reader attached to the connection; startNext
 * takes the front one, checks for an owner, subscribes to events and sends the conversion. From
 * there handle reacts to the owner's answer and, in incremental transfers, to the pieces written
 * to the property. Success, failure and timeout alike end in finish, which clears the shared state
 * before the next request starts.
 */
#include "platform/x11/x11_selection.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>

namespace quorvane::x11 {
namespace {

struct Request {
  xcb_atom_t selection;
  SelectionReadOptions options;
  std::function<void(std::expected<std::string, X11Error>)> done;
};

// One read in flight per connection: they share the property the text lands in.
class SelectionReader {
 public:
  explicit SelectionReader(Connection& connection) : connection_(connection) {}

  void enqueue(Request request) {
    queue_.push_back(std::move(request));
    if (!active_) startNext();
  }

 private:
  // Resets the per-read state, then runs the checks that need no answer from the owner. A failing
  // check goes through finish, which calls startNext again, so requests that cannot succeed drain
  // from the queue without waiting for a timeout.
  void startNext() {
    if (queue_.empty()) return;
    active_ = std::move(queue_.front());
    queue_.pop_front();
    text_.clear();
    incremental_ = false;
    triedString_ = false;
    if (!connection_.alive()) return finish(std::unexpected(X11Error::connectionLost));
    auto owned = selectionHasOwner(connection_, active_->selection);
    if (!owned) return finish(std::unexpected(owned.error()));
    if (!*owned) return finish(std::unexpected(X11Error::noConnection));
    window_ = connection_.helperWindow();
    if (window_ == XCB_NONE) return finish(std::unexpected(X11Error::requestFailed));
    // Subscribed before the conversion is sent, so the owner's answer cannot arrive unobserved.
    subscription_ = connection_.subscribe([this](const xcb_generic_event_t& event) { return handle(event); });
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { finish(std::unexpected(X11Error::timeout)); });
    ask(connection_.atom(Atom::UTF8_STRING));
  }

  // Also used for the STRING retry, so each attempt gets a full timeout. The property is deleted
  // first, so data left by an earlier attempt is not taken for this answer.
  void ask(xcb_atom_t target) {
    target_ = target;
    xcb_delete_property(connection_.raw(), window_, connection_.atom(Atom::_QUORVANE_SELECTION));
    xcb_convert_selection(connection_.raw(), window_, active_->selection, target,
                          connection_.atom(Atom::_QUORVANE_SELECTION), XCB_CURRENT_TIME);
    connection_.flush();
    timer_->start(active_->options.timeout);
  }

  // Reads and deletes the property; deleting it asks an incremental owner for the next piece.
  std::expected<Reply<xcb_get_property_reply_t>, X11Error> take() {
    // The length counts 4-byte units: the default limit of 16 MiB asks for 16777216 / 4 + 1 =
    // 4194305 of them.
    return connection_.reply(xcb_get_property(connection_.raw(), 1, window_,
                                              connection_.atom(Atom::_QUORVANE_SELECTION), XCB_ATOM_ANY, 0,
                                              static_cast<std::uint32_t>(active_->options.maxBytes / 4 + 1)),
                             xcb_get_property_reply);
  }

  bool handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = eventType(event);
    if (type == XCB_SELECTION_NOTIFY) {
      const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
      if (notify.requestor != window_ || notify.selection != active_->selection) return false;
      if (notify.property == XCB_NONE) {
        // No UTF-8 on offer: older clients still give Latin-1 STRING.
        if (!triedString_) {
          triedString_ = true;
          ask(XCB_ATOM_STRING);
        } else {
          finish(std::unexpected(X11Error::wrongType));
        }
        return true;
      }
      auto reply = take();
      if (!reply) {
        finish(std::unexpected(reply.error()));
        return true;
      }
      if ((*reply)->type == connection_.atom(Atom::INCR)) {
        // The INCR property holds no text. take() has already deleted it, which tells the owner to
        // start sending pieces.
        incremental_ = true;
        timer_->start(active_->options.timeout);
        return true;
      }
      append(**reply);
      finish(std::move(text_));
      return true;
    }
    // The owner's write of the INCR property raises this event too, before the SelectionNotify;
    // the flag keeps that one from being read as a piece.
    if (type == XCB_PROPERTY_NOTIFY && incremental_) {
      const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      // The deletions made by take() raise this event as well, with another state, so only new
      // values count.
      if (notify.window != window_ || notify.atom != connection_.atom(Atom::_QUORVANE_SELECTION) ||
          notify.state != XCB_PROPERTY_NEW_VALUE) {
        return false;
      }
      auto reply = take();
      if (!reply) {
        finish(std::unexpected(reply.error()));
        return true;
      }
      // A zero-length piece is the owner's end mark: the collected text is complete.
      if (xcb_get_property_value_length(reply->get()) == 0) {
        finish(std::move(text_));
        return true;
      }
      append(**reply);
      // Checked after each piece, so an owner that keeps sending cannot grow the text without
      // bound.
      if (text_.size() > active_->options.maxBytes) {
        finish(std::unexpected(X11Error::badValue));
        return true;
      }
      timer_->start(active_->options.timeout);
      return true;
    }
    return false;
  }

  void append(const xcb_get_property_reply_t& reply) {
    const int length = xcb_get_property_value_length(&reply);
    const auto* data = static_cast<const char*>(xcb_get_property_value(&reply));
    if (length <= 0 || !data) return;
    // The target that was asked for decides the decoding, not the type in the reply.
    if (target_ == XCB_ATOM_STRING) {
      // Latin-1 to UTF-8.
      for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
          text_.push_back(static_cast<char>(c));
        } else {
          // Two bytes carry the eight bits: 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
          text_.push_back(static_cast<char>(0xC0 | (c >> 6)));
          text_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
      }
    } else {
      text_.append(data, static_cast<std::size_t>(length));
    }
  }

  void finish(std::expected<std::string, X11Error> result) {
    // Moved out first, because the reset destroys the request that holds it.
    auto done = std::move(active_->done);
    active_.reset();
    subscription_ = {};
    if (timer_) {
      // This may run inside the timer's own signal.
      timer_->stop();
      timer_.release()->deleteLater();
    }
    incremental_ = false;
    // Always from the event loop, also when the answer is known at once.
    QTimer::singleShot(0, [done = std::move(done), result = std::move(result)]() mutable {
      if (done) done(std::move(result));
    });
    // The lambda above owns its callback and result, so the next read may reuse active_ and text_
    // before it runs.
    startNext();
  }

  Connection& connection_;
  std::deque<Request> queue_;
  // Empty means idle, and only then does enqueue start a read itself.
  std::optional<Request> active_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t target_ = XCB_NONE;
  bool triedString_ = false;
  bool incremental_ = false;
  std::string text_;
  Connection::Subscription subscription_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace

std::expected<bool, X11Error> selectionHasOwner(Connection& connection, xcb_atom_t selection) {
  if (selection == XCB_ATOM_NONE) return false;
  auto owner = connection.reply(xcb_get_selection_owner(connection.raw(), selection), xcb_get_selection_owner_reply);
  if (!owner) return std::unexpected(owner.error());
  return (*owner)->owner != XCB_NONE;
}

void readSelectionText(Connection& connection, xcb_atom_t selection, SelectionReadOptions options,
                       std::function<void(std::expected<std::string, X11Error>)> done) {
  connection.attached<SelectionReader>().enqueue({selection, options, std::move(done)});
}

}  // namespace quorvane::x11
