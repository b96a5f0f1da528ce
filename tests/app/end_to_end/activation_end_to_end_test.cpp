// The running application brought forward when it is asked for from outside: a second launch,
// and a request carrying the caller's activation token, over another program's window, on an X
// server with a window manager.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/ipc_auth_token.h"
#include "shared/quorvane_action.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"
#include "tests/support/x_session.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

std::string activeWindow() {
  std::string out = testing::programOutput({"xdotool", "getactivewindow"});
  return out.substr(0, out.find('\n'));
}

std::string windowNamed(const std::string& title) {
  std::string out = testing::programOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  return out.substr(0, out.find('\n'));
}

// The top of the window manager's stacking order (as xdotool prints window IDs, in decimal).
std::string topWindow() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  constexpr std::string_view name = "_NET_CLIENT_LIST_STACKING";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.data()), nullptr);
  std::string top;
  if (atom) {
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (list && xcb_get_property_value_length(list) >= 4) {
      const auto* windows = static_cast<const std::uint32_t*>(xcb_get_property_value(list));
      top = std::to_string(windows[xcb_get_property_value_length(list) / 4 - 1]);
    }
    std::free(list);
    std::free(atom);
  }
  xcb_disconnect(c);
  return top;
}

// The server's time now, as a launcher puts it in the ID of the launch a user started.
xcb_timestamp_t serverTimeNow() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c);
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const bool notify = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
    if (notify) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    std::free(event);
    if (notify) break;
  }
  xcb_disconnect(c);
  return time;
}

class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(openbox.running());
    ASSERT_TRUE(bus.running());
  }

  // Another program's window over ours, with the focus.
  std::unique_ptr<testing::TestWindow> cover() {
    auto window = std::make_unique<testing::TestWindow>(
        std::vector<std::string>{"--title", "Other Program", "--geometry", "1600x1000+0+0"});
    const std::string id = std::to_string(window->id());
    // Asked again while it does not hold: a window of ours still coming up can take the
    // focus once after the first ask.
    bool covered = false;
    for (int attempt = 0; attempt < 5 && !covered; ++attempt) {
      testing::programOutput({"xdotool", "windowactivate", id});
      covered = waitUntil([&] { return activeWindow() == id && topWindow() == id; }, 3000);
    }
    EXPECT_TRUE(covered) << "active " << activeWindow() << ", top " << topWindow()
                         << ", theirs " << id;
    return window;
  }

  // Activate or Open as another program calls them; the arguments as GVariant text.
  void call(const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", "local.quorvane", "--object-path",
                                  "/local/quorvane", "--method", "org.freedesktop.Application." + method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testing::programOutput(argv);
  }

  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  testing::XvfbDisplay display;
  testing::WindowManager openbox;
  testing::SessionBus bus;
};

TEST_F(Activation, LaunchingTheApplicationAgainBringsItsWindowToTheFront) {
  testing::QuorvaneProcess app;  // a user's launch: the preferences window shows
  ASSERT_TRUE(waitUntil([] { return !windowNamed("Quorvane").empty(); }, 60000)) << app.output();
  const std::string preferences = windowNamed("Quorvane");
  auto other = cover();

  const auto again = testing::runQuorvane({}, 60s);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == preferences && topWindow() == preferences; }, 10000))
      << "active " << activeWindow() << ", top " << topWindow() << ", ours " << preferences;

  // With the time of the user's launch in the caller's token, as a desktop launcher passes it.
  other = cover();
  call("Activate", {"{'desktop-startup-id': <'launcher/quorvane/1-0_TIME" + std::to_string(serverTimeNow()) + "'>}"});
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == preferences && topWindow() == preferences; }, 10000));
  EXPECT_TRUE(app.running());
}

TEST_F(Activation, AWindowARequestOpensComesUpOverTheCallersWindow) {
  testing::QuorvaneProcess app({"--login-item"});
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
  auto other = cover();
  testing::TempDir folder;
  folder.write("notes.txt", "notes");
  const auto token = IPCAuthToken::shared().read();
  ASSERT_TRUE(token);
  const auto url = QuorvaneAction{QuorvaneAction::Inspect{{folder / "notes.txt"}}}.makeURL(*token);
  ASSERT_TRUE(url);
  call("Open", {"['" + *url + "']", "{}"});  // no token: the request's own time is the server's
  std::string inspector;
  ASSERT_TRUE(waitUntil([&] { return !(inspector = windowNamed("Inspector — notes.txt")).empty(); }, 30000))
      << app.output();
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == inspector && topWindow() == inspector; }, 10000));
}

}  // namespace
}  // namespace quorvane
