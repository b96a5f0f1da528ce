/*
 * Checks how sessionState judges a desktop by the session type in the environment, the connection
 * and the window manager's check window. ScopedEnv sets the type for the length of a scope, and
 * each verdict is a SessionProblem, where none goes with a trusted session.
 */
#include "platform/x11/x11_session.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/x_display.h"

namespace quorvane::x11 {
namespace {

std::unique_ptr<Connection> openConnection() {
  auto connection = Connection::open();
  if (!connection) return nullptr;
  return std::move(*connection);
}

TEST(X11Session, TrustedWithAnEwmhWindowManager) {
  testing::ScopedEnv session("XDG_SESSION_TYPE", "x11");
  auto c = openConnection();
  ASSERT_TRUE(c);
  EXPECT_EQ(sessionState(c.get()).problem, SessionProblem::noWindowManager);
  EXPECT_FALSE(sessionState(c.get()).trusted());

  testing::WindowManager openbox;
  ASSERT_TRUE(openbox.running());
  // Asked again on the same connection: the manager that started meanwhile must be noticed, so an
  // earlier verdict cannot be reused.
  const SessionState state = sessionState(c.get());
  EXPECT_TRUE(state.trusted());
  EXPECT_EQ(state.problem, SessionProblem::none);
  EXPECT_EQ(state.windowManager, "Openbox");
}

TEST(X11Session, AStaleCheckWindowIsNoWindowManager) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  // What a window manager that died leaves behind: the root names a window that is gone.
  const xcb_window_t check = xcb_generate_id(c->raw());
  xcb_create_window(c->raw(), XCB_COPY_FROM_PARENT, check, c->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_change_property(c->raw(), XCB_PROP_MODE_REPLACE, c->root(), c->atom(Atom::_NET_SUPPORTING_WM_CHECK),
                      XCB_ATOM_WINDOW, 32, 1, &check);
  // EWMH wants the check window to name itself as well as being named by the root. With both set
  // the session passes, so the refusal below comes from the destroy alone.
  xcb_change_property(c->raw(), XCB_PROP_MODE_REPLACE, check, c->atom(Atom::_NET_SUPPORTING_WM_CHECK),
                      XCB_ATOM_WINDOW, 32, 1, &check);
  c->flush();
  EXPECT_TRUE(sessionState(c.get()).trusted());
  xcb_destroy_window(c->raw(), check);
  EXPECT_EQ(sessionState(c.get()).problem, SessionProblem::noWindowManager);
}

TEST(X11Session, WaylandAndNoDisplayAreNotTrusted) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  {
    testing::ScopedEnv session("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(sessionState(c.get()).problem, SessionProblem::waylandSession);
    // With no connection at all, Wayland is still the problem reported, so the session type
    // outranks the missing display.
    EXPECT_EQ(sessionState(nullptr).problem, SessionProblem::waylandSession);
  }
  testing::ScopedEnv session("XDG_SESSION_TYPE", "x11");
  EXPECT_EQ(sessionState(nullptr).problem, SessionProblem::noDisplay);
  for (auto problem : {SessionProblem::none, SessionProblem::waylandSession, SessionProblem::noDisplay,
                       SessionProblem::connectionLost, SessionProblem::noWindowManager}) {
    EXPECT_FALSE(describe(problem).empty());
  }
}

TEST(X11Session, AServerThatWentAwayIsNotTrusted) {
  std::unique_ptr<Connection> c;
  {
    testing::XvfbDisplay display;
    ASSERT_TRUE(display.running());
    c = openConnection();
    ASSERT_TRUE(c);
  }
  // Nothing used the connection since the server ended, so sessionState has to discover the loss
  // by itself.
  EXPECT_EQ(sessionState(c.get()).problem, SessionProblem::connectionLost);
}

}  // namespace
}  // namespace quorvane::x11
