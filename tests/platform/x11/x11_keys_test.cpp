/*
 * Checks key grabs, accelerator parsing, modifier masks and the synthetic copy keystroke against a
 * live X server. In the fixture, key events are posted through other, the server matches them
 * against the grabs made on ours, and pumping ours hands the chords to a handler that appends them
 * to presses. Key and lock state belongs to the server, not to a connection, so a test that leaves
 * a key down or a lock on would disturb the next one on that server. Checks that nothing fires
 * pump for a fixed time, as there is no event to wait for.
 */
#include "platform/x11/x11_keys.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <algorithm>

#include "tests/platform/x11/x11_test_support.h"

namespace quorvane::x11 {
namespace {

using testing::pumpFor;
using testing::pumpUntil;

// X keycodes here are the kernel's input codes plus 8, so KEY_D, which is 32, becomes keycode 40.
constexpr xcb_keycode_t kKeyD = KEY_D + 8;
constexpr xcb_keycode_t kKeyC = KEY_C + 8;
constexpr xcb_keycode_t kLeftCtrl = KEY_LEFTCTRL + 8;
constexpr xcb_keycode_t kLeftAlt = KEY_LEFTALT + 8;
constexpr xcb_keycode_t kLeftMeta = KEY_LEFTMETA + 8;
constexpr xcb_keycode_t kCapsLock = KEY_CAPSLOCK + 8;
constexpr xcb_keycode_t kNumLock = KEY_NUMLOCK + 8;

std::unique_ptr<Connection> openConnection() {
  auto connection = Connection::open();
  if (!connection) return nullptr;
  return std::move(*connection);
}

class X11Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    ours = openConnection();
    other = openConnection();
    ASSERT_TRUE(ours && other);
    grabs = std::make_unique<XcbKeyGrabs>(*ours);
    // The handler runs while ours is pumped, so presses does not grow between pumps, even after
    // the server has seen the keys.
    grabs->setPressHandler([this](const KeyChord& chord) { presses.push_back(chord); });
  }
  // Presses `modifiers`, taps `key` `taps` times without releasing it in between, releases all.
  void press(std::vector<xcb_keycode_t> modifiers, xcb_keycode_t key, int taps = 1) {
    // The key goes up before the modifiers, which unwind in reverse. Ctrl and Alt with D give:
    // Ctrl down, Alt down, D down, D up, Alt up, Ctrl up.
    std::vector<KeyEvent> events;
    for (auto m : modifiers) events.push_back({m, true});
    for (int i = 0; i < taps; ++i) events.push_back({key, true});
    events.push_back({key, false});
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) events.push_back({*m, false});
    ASSERT_TRUE(postKeyEvents(*other, events));
  }

  // Members are destroyed in reverse order, so grabs goes before ours, the connection it was built
  // on.
  std::unique_ptr<Connection> ours, other;
  std::unique_ptr<XcbKeyGrabs> grabs;
  std::vector<KeyChord> presses;
};

TEST_F(X11Keys, AGrabbedChordFiresOncePerPress) {
  const KeyChord chord{kKeyD, controlModifier | altModifier};
  ASSERT_TRUE(grabs->grab(chord));
  press({kLeftCtrl, kLeftAlt}, kKeyD);
  ASSERT_TRUE(pumpUntil(*ours, [&] { return !presses.empty(); }));
  // The wait above ends at the first firing. A duplicate could still be on its way, so more events
  // are read before counting.
  pumpFor(*ours, 100);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0], chord);

  // The key was released in between, so the same chord must count as a new press.
  press({kLeftCtrl, kLeftAlt}, kKeyD);
  ASSERT_TRUE(pumpUntil(*ours, [&] { return presses.size() == 2; }));
}

TEST_F(X11Keys, AHeldChordFiresOnce) {
  ASSERT_TRUE(grabs->grab({kKeyD, controlModifier | altModifier}));
  // Held past the server's repeat delay: auto-repeat sends release and press pairs.
  ASSERT_TRUE(postKeyEvents(*other, {{kLeftCtrl, true}, {kLeftAlt, true}, {kKeyD, true}}));
  pumpFor(*ours, 1000);
  ASSERT_TRUE(postKeyEvents(*other, {{kKeyD, false}, {kLeftAlt, false}, {kLeftCtrl, false}}));
  pumpFor(*ours, 100);
  EXPECT_EQ(presses.size(), 1u);
  // More presses of a key that is still down count as repeats too.
  press({kLeftCtrl, kLeftAlt}, kKeyD, 5);
  // Waiting for at least 2 lets surplus firings through to the exact count below, which is taken
  // after 150 ms more.
  ASSERT_TRUE(pumpUntil(*ours, [&] { return presses.size() >= 2; }));
  pumpFor(*ours, 150);
  EXPECT_EQ(presses.size(), 2u);
}

// The modifiers must match exactly: Ctrl alone lacks Alt, Ctrl with Alt and Super has one too
// many, and a bare D has none.
TEST_F(X11Keys, OtherModifierStatesDoNotFire) {
  ASSERT_TRUE(grabs->grab({kKeyD, controlModifier | altModifier}));
  press({kLeftCtrl}, kKeyD);
  press({kLeftCtrl, kLeftAlt, kLeftMeta}, kKeyD);
  press({}, kKeyD);
  pumpFor(*ours, 200);
  EXPECT_TRUE(presses.empty());
}

// The server counts Caps Lock and Num Lock as modifiers when it matches a grab. A grab for Super
// alone would miss the key while a lock is on, so grab has to cover the lock states too.
TEST_F(X11Keys, CapsLockAndNumLockDoNotHideTheChord) {
  ASSERT_TRUE(grabs->grab({kKeyD, superModifier}));
  for (xcb_keycode_t lock : {kCapsLock, kNumLock}) {
    SCOPED_TRACE(int(lock));
    // Cleared for each lock, so that a size of 1 below means this round's press.
    presses.clear();
    ASSERT_TRUE(postKeyEvents(*other, {{lock, true}, {lock, false}}));  // lock on
    press({kLeftMeta}, kKeyD);
    ASSERT_TRUE(pumpUntil(*ours, [&] { return presses.size() == 1; }));
    // A lock stays on after its key is released. Without this second tap, Caps Lock would still be
    // on in the Num Lock round.
    ASSERT_TRUE(postKeyEvents(*other, {{lock, true}, {lock, false}}));  // lock off
  }
}

TEST_F(X11Keys, AChordAnotherClientHoldsIsRefused) {
  auto rival = openConnection();
  ASSERT_TRUE(rival);
  // The server gives a key and modifier combination to one client at a time, so a grab on a
  // separate connection acts like another program.
  XcbKeyGrabs theirs(*rival);
  ASSERT_TRUE(theirs.grab({kKeyD, controlModifier | altModifier}));
  auto refused = grabs->grab({kKeyD, controlModifier | altModifier});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), KeyGrabError::heldElsewhere);
  // Nothing half-grabbed stays behind: once the rival lets go, the chord is free.
  theirs.ungrab({kKeyD, controlModifier | altModifier});
  EXPECT_TRUE(grabs->grab({kKeyD, controlModifier | altModifier}));
}

TEST_F(X11Keys, OneChordOncePerProcessAndKeysMustExist) {
  ASSERT_TRUE(grabs->grab({kKeyD, controlModifier}));
  EXPECT_EQ(grabs->grab({kKeyD, controlModifier}).error(), KeyGrabError::alreadyGrabbed);
  // A chord is the key together with its modifiers, so adding Shift makes a different one that can
  // still be grabbed.
  EXPECT_TRUE(grabs->grab({kKeyD, controlModifier | shiftModifier}));
  // X keycodes start at 8, so 2 can never name a key.
  EXPECT_EQ(grabs->grab({2, controlModifier}).error(), KeyGrabError::invalidKey);
}

TEST_F(X11Keys, AnUngrabbedChordNoLongerFires) {
  const KeyChord chord{kKeyD, controlModifier | altModifier};
  ASSERT_TRUE(grabs->grab(chord));
  grabs->ungrab(chord);
  press({kLeftCtrl, kLeftAlt}, kKeyD);
  pumpFor(*ours, 200);
  EXPECT_TRUE(presses.empty());
  // and another client may take it now
  XcbKeyGrabs theirs(*other);
  // Success here shows that the server itself let go of the chord, which the silence above would
  // not prove alone.
  EXPECT_TRUE(theirs.grab(chord));
}

// The capture takes the keyboard while the hotkey is still down: the release reaches the
// capture's window, not the root, and the next press must count as a press again.
TEST_F(X11Keys, AReleaseThatWentToAGrabOfOursEndsTheHold) {
  const KeyChord chord{kKeyD, altModifier};
  ASSERT_TRUE(grabs->grab(chord));
  xcb_connection_t* c = ours->raw();
  const xcb_window_t window = xcb_generate_id(c);
  // Values must follow the bit order of the mask: override-redirect comes first, then the event
  // mask.
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, ours->root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, window);
  xcb_flush(c);

  // Each round adds one press. If the hold from round 1 survived its release, the press in round 2
  // would pass for a repeat and the wait for a count of 2 would time out.
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(postKeyEvents(*other, {{kLeftAlt, true}, {kKeyD, true}}));
    ASSERT_TRUE(pumpUntil(*ours, [&] { return int(presses.size()) == round; })) << "press " << round;
    // The grab is taken after the chord fired and with both keys still down, so the releases fall
    // under it. Waiting for the reply makes sure it is in force before the other connection posts
    // them.
    auto grabbed = ours->reply(xcb_grab_keyboard(c, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC),
                               xcb_grab_keyboard_reply);
    ASSERT_TRUE(grabbed && (*grabbed)->status == XCB_GRAB_STATUS_SUCCESS);
    ASSERT_TRUE(postKeyEvents(*other, {{kKeyD, false}, {kLeftAlt, false}}));
    // Reads what arrived during the grab before the keyboard is given back.
    pumpFor(*ours, 50);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    pumpFor(*ours, 50);
  }
  xcb_destroy_window(c, window);
  xcb_flush(c);
}

TEST(X11Accelerators, ReadsTheDesktopsNotation) {
  struct Case {
    const char* text;
    std::optional<Accelerator> accelerator;
  };
  // The numbers are X keysyms, which equal the character code for Latin letters and space. T must
  // come out as lowercase 't', Primary means Control, Mod4 means Super, and Release is accepted
  // without changing the result. A missing key, an unknown name, an unclosed bracket or an
  // unsupported modifier gives no value.
  const Case cases[] = {
      {"<Control><Alt>Left", Accelerator{0xff51, controlModifier | altModifier}},
      {"<Primary><Shift>T", Accelerator{'t', controlModifier | shiftModifier}},
      {"<Super>Page_Up", Accelerator{0xff55, superModifier}},
      {"<ctrl><alt>delete", Accelerator{0xffff, controlModifier | altModifier}},
      {"<Mod4><Release>space", Accelerator{' ', superModifier}},
      {"Print", Accelerator{0xff61, 0}},
      {"XF86AudioRaiseVolume", Accelerator{0x1008ff13, 0}},
      {"", std::nullopt},
      {"disabled", std::nullopt},
      {"<Control><Alt>", std::nullopt},
      {"<Control>NoSuchKey", std::nullopt},
      {"<Control", std::nullopt},
      {"<Mod3>a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAccelerator(c.text), c.accelerator) << c.text;
}

TEST(X11Accelerators, AKeysymBecomesTheChordsOfItsKeys) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  // 0xff51 is the Left keysym and KEY_LEFT is 105, so keycode 113 must be in the list. The test
  // looks for membership because a keymap may place a keysym on several keys.
  const auto chords = chordsForAccelerator(*c, {0xff51, controlModifier | altModifier});
  EXPECT_NE(std::find(chords.begin(), chords.end(), KeyChord{KEY_LEFT + 8, controlModifier | altModifier}),
            chords.end());
  // A keysym that no key carries gives an empty list, not an error.
  EXPECT_TRUE(chordsForAccelerator(*c, {0x1234567, 0}).empty());
}

// X fixes the bits for Shift and Control, but the keymap decides which of Mod1 to Mod5 carry Alt,
// Super and Num Lock, so these are read from the server. The expected values hold for the usual
// layout.
TEST(X11ModifierMasks, FindsAltSuperAndNumLock) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  auto masks = readModifierMasks(*c);
  ASSERT_TRUE(masks);
  EXPECT_EQ(masks->alt, XCB_MOD_MASK_1);
  EXPECT_EQ(masks->super, XCB_MOD_MASK_4);
  EXPECT_EQ(masks->numLock, XCB_MOD_MASK_2);
  // Control 4, Mod1 8, Shift 1 and Mod4 64 combine to 77.
  EXPECT_EQ(masks->xMask(controlModifier | altModifier | shiftModifier | superModifier),
            XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4);
}

// A focused window of another client that records the key presses it gets.
struct KeyTarget {
  explicit KeyTarget(Connection& c) : c(c) {
    window = xcb_generate_id(c.raw());
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c.raw(), XCB_COPY_FROM_PARENT, window, c.root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(c.raw(), window);
    c.flush();
    // Without a window manager, focus is ours to set once the window is viewable.
    pumpUntil(c, [&] {
      // The server refuses focus for a window that is not viewable yet, so the request is checked
      // and repeated until it succeeds.
      return c.check(xcb_set_input_focus_checked(c.raw(), XCB_INPUT_FOCUS_POINTER_ROOT, window,
                                                 XCB_CURRENT_TIME)).has_value();
    });
    // The callback captures this, so the object must stay where it is while the subscription
    // lives.
    subscription = c.subscribe([this](const xcb_generic_event_t& event) {
      if (eventType(event) != XCB_KEY_PRESS) return false;
      const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
      pressed.push_back({press.detail, press.state});
      return true;
    });
  }
  Connection& c;
  xcb_window_t window;
  // Keycode and modifier state of each press. X reports the state as it was just before the event.
  std::vector<std::pair<xcb_keycode_t, std::uint16_t>> pressed;
  // Declared last and so destroyed first, before the vector its callback writes to.
  Connection::Subscription subscription;
};

TEST(X11CopyKeystroke, PostsCtrlCWithTheHeldModifiersReleased) {
  auto poster = openConnection();
  auto app = openConnection();
  ASSERT_TRUE(poster && app);
  KeyTarget target(*app);
  // The user still holds Alt from the hotkey (pressed through XTest here).
  ASSERT_TRUE(postKeyEvents(*poster, {{kLeftAlt, true}}));
  ASSERT_TRUE(postCopyKeystroke(*poster));
  ASSERT_TRUE(pumpUntil(*app, [&] {
    // The posted Ctrl is a key press of its own and may come first, so the test searches for C.
    return std::any_of(target.pressed.begin(), target.pressed.end(), [](auto& p) { return p.first == kKeyC; });
  }));
  const auto c = std::find_if(target.pressed.begin(), target.pressed.end(), [](auto& p) { return p.first == kKeyC; });
  // The mask drops the lock bits. What remains must be Control alone, which shows that Alt was up
  // when C went down.
  EXPECT_EQ(c->second & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT), XCB_MOD_MASK_CONTROL);
  // The test never releases Alt itself, so this relies on postCopyKeystroke to leave it up.
  auto held = heldModifierKeys(*poster);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->empty());
}

TEST(X11CopyKeystroke, FindsKeycodesByKeysym) {
  auto c = openConnection();
  ASSERT_TRUE(c);
  EXPECT_EQ(keycodeForKeysym(*c, kKeysymC), kKeyC);
  EXPECT_EQ(keycodeForKeysym(*c, kKeysymControlL), kLeftCtrl);
  EXPECT_FALSE(keycodeForKeysym(*c, 0x1234567));
}

}  // namespace
}  // namespace quorvane::x11
