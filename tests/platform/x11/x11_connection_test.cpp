/*
 * Exercises Connection against a live X server: atoms, properties, checked requests, event
 * subscriptions and the loss of the server. Requests go out through the raw xcb handle or the
 * wrapper, and failures come back as X11Error values. Subscribers get their events while pumpUntil
 * calls processEvents, so those tests flush their change first and then pump.
 */
#include "platform/x11/x11_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "tests/platform/x11/x11_test_support.h"
#include "tests/support/x_display.h"

namespace quorvane::x11 {
namespace {

using testing::pumpUntil;

// Folds a failed open into a null pointer and drops the X11Error, so callers must assert on the
// result before they use it.
std::unique_ptr<Connection> openConnection() {
  auto connection = Connection::open();
  if (!connection) return nullptr;
  return std::move(*connection);
}

// The event mask is the single entry of the value list, so its address can serve as the list. With
// 0 the client selects no events on the window.
xcb_window_t createWindow(Connection& c, std::uint32_t eventMask = 0) {
  const xcb_window_t window = xcb_generate_id(c.raw());
  xcb_create_window(c.raw(), XCB_COPY_FROM_PARENT, window, c.root(), 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
  c.flush();
  return window;
}

TEST(X11Connection, InternsTheTableOnceAndOtherNamesOnDemand) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->alive());
  // Atom::count_ serves as the end marker, so the enumerators must run from 0 without gaps.
  for (std::size_t i = 0; i < static_cast<std::size_t>(Atom::count_); ++i) {
    const auto atom = static_cast<Atom>(i);
    ASSERT_NE(c->atom(atom), XCB_ATOM_NONE) << atomName(atom);
    EXPECT_EQ(c->intern(atomName(atom)), c->atom(atom)) << atomName(atom);
  }
  const xcb_atom_t other = c->intern("QUORVANE_TEST_ATOM");
  EXPECT_NE(other, XCB_ATOM_NONE);
  EXPECT_EQ(c->intern("QUORVANE_TEST_ATOM"), other);
}

TEST(X11Connection, ReadsPropertiesAndTellsMissingFromGone) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  const xcb_window_t window = createWindow(*c);
  const std::string title = "Grüße";
  // Format 8 counts bytes: the five letters make a length of 7, since ü and ß take two bytes each
  // in UTF-8.
  xcb_change_property(c->raw(), XCB_PROP_MODE_REPLACE, window, c->atom(Atom::_NET_WM_NAME),
                      c->atom(Atom::UTF8_STRING), 8, title.size(), title.data());
  const std::uint32_t desktops[] = {3, 7};
  // Format 32 counts 32-bit items, not bytes, hence a length of 2 for the two desktops.
  xcb_change_property(c->raw(), XCB_PROP_MODE_REPLACE, window, c->atom(Atom::_NET_WM_DESKTOP),
                      XCB_ATOM_CARDINAL, 32, 2, desktops);

  auto name = c->property(window, Atom::_NET_WM_NAME, c->atom(Atom::UTF8_STRING));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), title);
  auto desktop = c->property(window, Atom::_NET_WM_DESKTOP, XCB_ATOM_CARDINAL);
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->values32(), (std::vector<std::uint32_t>{3, 7}));
  // The title takes 7 bytes, more than the limit of 4, so the result must be marked as truncated
  // and not pass for the whole value.
  auto cut = c->property(window, Atom::_NET_WM_NAME, XCB_ATOM_ANY, 4);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->truncated);

  // An unset property on a living window is a success with no type and no items, so callers can
  // tell it from a window that is gone.
  auto missing = c->property(window, Atom::_NET_WM_PID);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->type, XCB_ATOM_NONE);
  EXPECT_EQ(missing->count(), 0u);

  // The property is stored as CARDINAL. For a request with another type the server sends the real
  // type and no data, which must surface as wrongType and not as an empty value.
  auto wrong = c->property(window, Atom::_NET_WM_DESKTOP, XCB_ATOM_WINDOW);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), X11Error::wrongType);

  // No flush is needed: the query follows on the same connection and the server handles its
  // requests in order.
  xcb_destroy_window(c->raw(), window);
  auto gone = c->property(window, Atom::_NET_WM_NAME);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), X11Error::windowGone);
  // The connection stays usable after an error.
  EXPECT_TRUE(c->alive());
  EXPECT_TRUE(c->property(c->root(), Atom::_NET_ACTIVE_WINDOW));
}

TEST(X11Connection, CheckedRequestsReturnTheirErrors) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  const xcb_window_t window = createWindow(*c);
  // The _checked variant ties an error to its cookie. From the plain request it would arrive in
  // the event queue instead, and check could not return it.
  EXPECT_TRUE(c->check(xcb_map_window_checked(c->raw(), window)));
  xcb_destroy_window(c->raw(), window);
  auto gone = c->check(xcb_map_window_checked(c->raw(), window));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), X11Error::windowGone);

  // Geometry can be asked of any drawable, so the server reports a dead id as BadDrawable here,
  // not BadWindow as for the map request. Both must become windowGone.
  auto reply = c->reply(xcb_get_geometry(c->raw(), window), xcb_get_geometry_reply);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), X11Error::windowGone);
  auto root = c->reply(xcb_get_geometry(c->raw(), c->root()), xcb_get_geometry_reply);
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)->width, 1280);
}

TEST(X11Connection, SubscribersSeeEventsNewestFirstAndCanConsume) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  const xcb_window_t window = createWindow(*c, XCB_EVENT_MASK_PROPERTY_CHANGE);
  std::vector<std::string> seen;
  auto older = c->subscribe([&](const xcb_generic_event_t& event) {
    if (eventType(event) == XCB_PROPERTY_NOTIFY) seen.push_back("older");
    return false;
  });
  // Held in an optional so that this subscription can be ended while the older one stays.
  std::optional<Connection::Subscription> newer = c->subscribe([&](const xcb_generic_event_t& event) {
    if (eventType(event) != XCB_PROPERTY_NOTIFY) return false;
    seen.push_back("newer");
    // Returning true consumes the event. Otherwise older would add a second entry for the same
    // property change.
    return true;
  });
  const char value = 'x';
  xcb_change_property(c->raw(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, &value);
  c->flush();
  ASSERT_TRUE(pumpUntil(*c, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"newer"}));

  newer.reset();
  seen.clear();
  xcb_change_property(c->raw(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, &value);
  c->flush();
  ASSERT_TRUE(pumpUntil(*c, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"older"}));
}

TEST(X11Connection, ASubscriptionMayOutliveItsConnection) {
  // Declared outside the block so that it is destroyed after the connection. It must turn false
  // once the connection is gone.
  Connection::Subscription subscription;
  {
    auto c = openConnection();
    ASSERT_TRUE(c);
    subscription = c->subscribe([](const xcb_generic_event_t&) { return false; });
    EXPECT_TRUE(subscription);
  }
  EXPECT_FALSE(subscription);
}

TEST(X11Connection, AServerThatGoesAwayIsAnErrorValue) {
  std::unique_ptr<Connection> c;
  {
    testing::XvfbDisplay display;  // a second server, ended below
    ASSERT_TRUE(display.running());
    c = openConnection();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->property(c->root(), Atom::_NET_ACTIVE_WINDOW));
  }
  // The first request after the server's end must return connectionLost. Later calls have to keep
  // giving error values; intern has no error to return and answers XCB_ATOM_NONE.
  auto after = c->property(c->root(), Atom::_NET_ACTIVE_WINDOW);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), X11Error::connectionLost);
  EXPECT_FALSE(c->alive());
  EXPECT_EQ(c->check(xcb_map_window_checked(c->raw(), c->root())).error(), X11Error::connectionLost);
  EXPECT_EQ(c->intern("ANYTHING"), XCB_ATOM_NONE);
}

TEST(X11Connection, NoServerIsNoConnection) {
  auto c = Connection::open(":9999");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), X11Error::noConnection);
}

}  // namespace
}  // namespace quorvane::x11
