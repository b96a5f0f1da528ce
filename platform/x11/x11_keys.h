#pragma once

#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace quorvane::x11 {

// Logical modifiers of a key chord; the X modifier bits behind Alt and Super are looked up in
// the server's modifier map.
enum KeyModifier : std::uint16_t {
  shiftModifier = 1 << 0,
  controlModifier = 1 << 1,
  altModifier = 1 << 2,
  superModifier = 1 << 3,
};

// An X keycode with logical modifiers.
struct KeyChord {
  xcb_keycode_t keycode = 0;
  std::uint16_t modifiers = 0;
  auto operator<=>(const KeyChord&) const = default;
};

enum class KeyGrabError {
  noConnection,     // not on X11, or the server went away
  heldElsewhere,    // BadAccess: another client grabbed the combination
  alreadyGrabbed,   // this process already grabs it for something else
  invalidKey,       // a keycode outside the server's range
  requestFailed,
  heldByDesktop,    // one of the desktop's own keybindings, which it takes before any grab
};
std::string_view describe(KeyGrabError error);

// A key combination in the notation of GNOME's settings and GTK ("<Control><Alt>Left",
// "<Super>Page_Up", "<Primary><Shift>t"): a keysym (lower case) and logical modifiers.
struct Accelerator {
  std::uint32_t keysym = 0;
  std::uint16_t modifiers = 0;
  auto operator<=>(const Accelerator&) const = default;
};
// None for an empty or "disabled" binding, a lone modifier and a name that is no key.
std::optional<Accelerator> parseAccelerator(std::string_view text);

// System-wide key combinations. A press is reported once, however long the keys are held.
class KeyGrabs {
 public:
  using PressHandler = std::function<void(const KeyChord&)>;
  virtual ~KeyGrabs() = default;
  // Grabs the chord on the root window, whatever the state of Caps Lock and Num Lock.
  virtual std::expected<void, KeyGrabError> grab(const KeyChord& chord) = 0;
  virtual void ungrab(const KeyChord& chord) = 0;
  // Called on the main thread for each press of a grabbed chord.
  virtual void setPressHandler(PressHandler handler) = 0;
};

// The X modifier bits of this server's keyboard.
struct ModifierMasks {
  std::uint16_t alt = XCB_MOD_MASK_1;
  std::uint16_t super = XCB_MOD_MASK_4;
  std::uint16_t numLock = XCB_MOD_MASK_2;
  // Keycodes that act as Shift, Control or one of Mod1-Mod5 (not Lock, not Num Lock).
  std::vector<xcb_keycode_t> modifierKeys;

  std::uint16_t xMask(std::uint16_t logical) const;
};
std::expected<ModifierMasks, X11Error> readModifierMasks(Connection& connection);

// KeyGrabs on an X connection (Qt's, so presses arrive through its event filter).
class XcbKeyGrabs final : public KeyGrabs {
 public:
  explicit XcbKeyGrabs(Connection& connection);
  ~XcbKeyGrabs() override;
  std::expected<void, KeyGrabError> grab(const KeyChord& chord) override;
  void ungrab(const KeyChord& chord) override;
  void setPressHandler(PressHandler handler) override { handler_ = std::move(handler); }

 private:
  bool handle(const xcb_generic_event_t& event);
  std::vector<std::uint16_t> variants(std::uint16_t mask) const;
  std::optional<KeyChord> chordFor(xcb_keycode_t keycode, std::uint16_t state) const;

  Connection& connection_;
  ModifierMasks masks_;
  std::map<KeyChord, std::uint16_t> grabs_;  // chord -> X mask it was grabbed with
  std::set<xcb_keycode_t> down_;
  std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease_;
  PressHandler handler_;
  Connection::Subscription subscription_;
};

// The first keycode that produces `keysym` (XK_ values), if the keyboard has one.
std::optional<xcb_keycode_t> keycodeForKeysym(Connection& connection, std::uint32_t keysym);

// The chords the keyboard can type `accelerator` with: one per keycode that produces its keysym.
std::vector<KeyChord> chordsForAccelerator(Connection& connection, const Accelerator& accelerator);

// Modifier keys held down right now (on any keyboard).
std::expected<std::vector<xcb_keycode_t>, X11Error> heldModifierKeys(Connection& connection);

// Simulated key events through XTest, in order: true = press, false = release.
struct KeyEvent {
  xcb_keycode_t keycode = 0;
  bool press = true;
};
std::expected<void, X11Error> postKeyEvents(Connection& connection, const std::vector<KeyEvent>& events);

// Ctrl+C as the keyboard would send it: held modifiers released first, so the target sees
// Ctrl+C and not the hotkey's Ctrl+Alt+C.
std::expected<void, X11Error> postCopyKeystroke(Connection& connection);

// Keysyms the layer needs.
inline constexpr std::uint32_t kKeysymControlL = 0xffe3;
inline constexpr std::uint32_t kKeysymC = 0x0063;

}  // namespace quorvane::x11
