/*
 * Grabs key combinations on the X root window, reports their presses, and finds or simulates
 * keystrokes. Logical modifiers become X bits through the server's modifier map, which
 * readModifierMasks() turns into masks. XcbKeyGrabs uses these masks to grab a chord in several
 * lock states, and later to strip the lock bits from an incoming press and find its chord again.
 * Events arrive through a connection subscription, and a record of the keys that are down
 * separates new presses from auto-repeat. The free functions at the end look up keycodes and post
 * key events through XTest, and need no grab object.
 */
#include "platform/x11/x11_keys.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace quorvane::x11 {
namespace {

// readModifierMasks() searches the modifier keys for these keysyms. Left and right count alike,
// and Meta counts as Alt.
constexpr std::uint32_t kKeysymAltL = 0xffe9;
constexpr std::uint32_t kKeysymAltR = 0xffea;
constexpr std::uint32_t kKeysymMetaL = 0xffe7;
constexpr std::uint32_t kKeysymMetaR = 0xffe8;
constexpr std::uint32_t kKeysymSuperL = 0xffeb;
constexpr std::uint32_t kKeysymSuperR = 0xffec;
constexpr std::uint32_t kKeysymNumLock = 0xff7f;

// Shift, Control and Mod1-Mod5; Lock is never part of a chord.
constexpr std::uint16_t kChordBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                     XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// Owns xcb's keysym table for one lookup. The table may be null when allocation fails, so users
// test it first. Copying is deleted because two owners would free the same table twice. Each
// lookup builds its own, so no table has to be refreshed after a keyboard change.
struct KeySymbols {
  explicit KeySymbols(Connection& connection) : table(xcb_key_symbols_alloc(connection.raw())) {}
  ~KeySymbols() {
    if (table) xcb_key_symbols_free(table);
  }
  KeySymbols(const KeySymbols&) = delete;
  KeySymbols& operator=(const KeySymbols&) = delete;
  xcb_key_symbols_t* table;
};

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// without a text. The last return is reached only by a value outside the enum.
std::string_view describe(KeyGrabError error) {
  switch (error) {
    case KeyGrabError::noConnection: return "no X11 connection";
    case KeyGrabError::heldElsewhere: return "another application holds the combination";
    case KeyGrabError::alreadyGrabbed: return "the combination is already in use here";
    case KeyGrabError::invalidKey: return "the key does not exist on this keyboard";
    case KeyGrabError::requestFailed: return "the X server refused the grab";
    case KeyGrabError::heldByDesktop: return "held by the desktop";
  }
  return "unknown";
}

// Strips the leading <...> groups one by one, collecting their modifiers, then resolves what is
// left as one key name. "<Control><Alt>Left" gives modifiers 2 | 4 = 6 and the keysym of Left.
// "<Super>" alone leaves no key name and an unclosed "<" ends the parse, so both give nothing.
std::optional<Accelerator> parseAccelerator(std::string_view text) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    // tolower() is undefined for negative values, which a plain char above 0x7f can have, hence
    // the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  Accelerator accelerator;
  while (!text.empty() && text.front() == '<') {
    const auto close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string name = lower(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    if (name == "shift" || name == "shft") accelerator.modifiers |= shiftModifier;
    else if (name == "control" || name == "ctrl" || name == "ctl" || name == "primary") accelerator.modifiers |= controlModifier;
    else if (name == "alt" || name == "mod1" || name == "meta") accelerator.modifiers |= altModifier;
    else if (name == "super" || name == "hyper" || name == "mod4") accelerator.modifiers |= superModifier;
    else if (name == "release") continue;  // still the same combination
    else return std::nullopt;               // a modifier no chord of ours can have
  }
  if (text.empty() || text == "disabled") return std::nullopt;
  // Names as GTK and Mutter read them: any case, and the lower-case letter for a letter key.
  const std::string name(text);
  // The exact spelling goes first, since case can tell two keysyms apart; ignoring case is the
  // fallback for a name such as "page_up".
  xkb_keysym_t keysym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (keysym == XKB_KEY_NoSymbol) keysym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  // "T" and "t" both end as the keysym of t, so a capital letter does not imply Shift; that has to
  // be written as a modifier.
  accelerator.keysym = xkb_keysym_to_lower(keysym);
  return accelerator;
}

// Shift and Control have fixed bits in X, while Alt and Super use the bits found on this keyboard.
// With Alt on Mod1, Control and Alt (2 | 4) become 0x04 | 0x08 = 0x0c.
std::uint16_t ModifierMasks::xMask(std::uint16_t logical) const {
  std::uint16_t mask = 0;
  if (logical & shiftModifier) mask |= XCB_MOD_MASK_SHIFT;
  if (logical & controlModifier) mask |= XCB_MOD_MASK_CONTROL;
  if (logical & altModifier) mask |= alt;
  if (logical & superModifier) mask |= super;
  return mask;
}

// Walks the server's modifier map, eight rows of keycodes in the order Shift, Lock, Control, Mod1
// to Mod5, and notes which rows hold an Alt, Super or Num Lock key. Fails without a result if the
// map or the keysym table cannot be had, so a caller can keep its earlier masks.
std::expected<ModifierMasks, X11Error> readModifierMasks(Connection& connection) {
  auto reply = connection.reply(xcb_get_modifier_mapping(connection.raw()), xcb_get_modifier_mapping_reply);
  if (!reply) return std::unexpected(reply.error());
  KeySymbols symbols(connection);
  if (!symbols.table) return std::unexpected(X11Error::requestFailed);

  ModifierMasks masks;
  std::uint16_t alt = 0, super = 0, numLock = 0;
  const int perModifier = (*reply)->keycodes_per_modifier;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply->get());
  for (int modifier = 0; modifier < 8; ++modifier) {
    const auto bit = static_cast<std::uint16_t>(1u << modifier);
    for (int k = 0; k < perModifier; ++k) {
      const xcb_keycode_t keycode = keycodes[modifier * perModifier + k];
      // Keycode 0 marks an unused slot in a row.
      if (keycode == 0) continue;
      bool isNumLock = false;
      // One key can carry different keysyms by shift level and group, so the first four columns
      // are searched and not just the plain one.
      for (int column = 0; column < 4; ++column) {
        const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols.table, keycode, column);
        if (sym == kKeysymAltL || sym == kKeysymAltR || sym == kKeysymMetaL || sym == kKeysymMetaR) alt |= bit;
        if (sym == kKeysymSuperL || sym == kKeysymSuperR) super |= bit;
        if (sym == kKeysymNumLock) isNumLock = true;
      }
      if (isNumLock) numLock |= bit;
      // A keycode listed in two rows is added twice; heldModifierKeys() drops the repeats.
      if (bit != XCB_MOD_MASK_LOCK && !isNumLock) masks.modifierKeys.push_back(keycode);
    }
  }
  // A keyboard without the key keeps the usual bit, which is then simply never set.
  auto lowest = [](std::uint16_t bits, std::uint16_t fallback) {
    // bits & -bits keeps the lowest set bit: Alt keys on Mod1 and Mod4 give 0x48, which becomes
    // 0x08. One bit is needed because a grab with both would ask for both modifiers at once.
    return bits ? static_cast<std::uint16_t>(bits & -bits) : fallback;
  };
  // Shift, Control and Lock are taken out first, so Alt can never be mapped to a bit that already
  // has a meaning of its own.
  masks.alt = lowest(alt & ~(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK), XCB_MOD_MASK_1);
  masks.super = lowest(super & ~(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK), XCB_MOD_MASK_4);
  // Without a Num Lock key the mask is 0, not the usual Mod2, and variants() then leaves out the
  // Num Lock states.
  masks.numLock = numLock ? lowest(numLock, 0) : 0;
  return masks;
}

// If the modifier map cannot be read, masks_ keeps its defaults of Mod1, Mod4 and Mod2. The
// subscription captures this, so it must end before the object does.
XcbKeyGrabs::XcbKeyGrabs(Connection& connection) : connection_(connection) {
  if (auto masks = readModifierMasks(connection)) masks_ = std::move(*masks);
  subscription_ = connection_.subscribe([this](const xcb_generic_event_t& event) { return handle(event); });
}

XcbKeyGrabs::~XcbKeyGrabs() {
  // Ends event delivery before the grabs are given up, so handle() is not called from here on.
  subscription_ = {};
  for (const auto& [chord, mask] : grabs_) {
    for (std::uint16_t variant : variants(mask)) {
      xcb_ungrab_key(connection_.raw(), chord.keycode, connection_.root(), variant);
    }
  }
  // The ungrab requests only sit in xcb's output buffer, and nothing after them waits for a reply
  // that would send them.
  connection_.flush();
}

// Lists the modifier states to grab for one chord. For Control (0x04) with Num Lock on Mod2 (0x10)
// they are 0x04, 0x06, 0x14 and 0x16. When the mask already holds the Num Lock bit, only the two
// Caps Lock states remain, as adding the bit would repeat them.
std::vector<std::uint16_t> XcbKeyGrabs::variants(std::uint16_t mask) const {
  // A grab matches one exact modifier state: Caps Lock or Num Lock on would otherwise hide it.
  std::vector<std::uint16_t> result{mask, static_cast<std::uint16_t>(mask | XCB_MOD_MASK_LOCK)};
  if (masks_.numLock && !(mask & masks_.numLock)) {
    result.push_back(mask | masks_.numLock);
    result.push_back(mask | masks_.numLock | XCB_MOD_MASK_LOCK);
  }
  return result;
}

// Checks the chord locally, then asks the server for every variant, and records the chord only
// once all are held.
std::expected<void, KeyGrabError> XcbKeyGrabs::grab(const KeyChord& chord) {
  if (!connection_.alive()) return std::unexpected(KeyGrabError::noConnection);
  if (grabs_.contains(chord)) return std::unexpected(KeyGrabError::alreadyGrabbed);
  const xcb_setup_t* setup = xcb_get_setup(connection_.raw());
  // Also keeps out keycode 0, the default of a KeyChord, which X would take as a grab of any key.
  if (chord.keycode < setup->min_keycode || chord.keycode > setup->max_keycode) {
    return std::unexpected(KeyGrabError::invalidKey);
  }
  const std::uint16_t mask = masks_.xMask(chord.modifiers);
  // Two clients can never hold one chord, and another chord of ours may share a variant
  // (Super on Mod4 beside a Num Lock on Mod4): both are refusals.
  for (const auto& [other, otherMask] : grabs_) {
    if (other.keycode != chord.keycode) continue;
    for (std::uint16_t a : variants(mask)) {
      for (std::uint16_t b : variants(otherMask)) {
        if (a == b) return std::unexpected(KeyGrabError::alreadyGrabbed);
      }
    }
  }
  // All requests are sent before the first is waited for, so the variants need not cost a round
  // trip each.
  const auto all = variants(mask);
  std::vector<xcb_void_cookie_t> cookies;
  for (std::uint16_t variant : all) {
    // The 0 turns owner events off, so presses are reported to the root window, which handle()
    // tests for. The asynchronous modes keep keyboard and pointer events flowing while the grab is
    // active.
    cookies.push_back(xcb_grab_key_checked(connection_.raw(), 0, connection_.root(), variant, chord.keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  std::optional<X11Error> failure;
  std::vector<std::uint16_t> held;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    auto checked = connection_.check(cookies[i]);
    if (checked) {
      held.push_back(all[i]);
    } else if (!failure || checked.error() == X11Error::accessDenied) {
      failure = checked.error();
    }
  }
  if (failure) {
    // All variants or none: half a grab would fire only with Caps Lock on.
    for (std::uint16_t variant : held) xcb_ungrab_key(connection_.raw(), chord.keycode, connection_.root(), variant);
    connection_.flush();
    switch (*failure) {
      case X11Error::accessDenied: return std::unexpected(KeyGrabError::heldElsewhere);
      case X11Error::connectionLost: return std::unexpected(KeyGrabError::noConnection);
      case X11Error::badValue: return std::unexpected(KeyGrabError::invalidKey);
      default: return std::unexpected(KeyGrabError::requestFailed);
    }
  }
  grabs_.emplace(chord, mask);
  return {};
}

// An unknown chord is ignored. On a lost connection the requests are skipped, but the chord is
// still forgotten here.
void XcbKeyGrabs::ungrab(const KeyChord& chord) {
  auto it = grabs_.find(chord);
  if (it == grabs_.end()) return;
  if (connection_.alive()) {
    // The X mask is the one stored by grab(), as a new keyboard mapping may have moved Alt or
    // Super since.
    for (std::uint16_t variant : variants(it->second)) {
      xcb_ungrab_key(connection_.raw(), chord.keycode, connection_.root(), variant);
    }
    connection_.flush();
  }
  grabs_.erase(it);
  // Otherwise a key still marked as down could make the first press after a new grab look like a
  // repeat.
  down_.erase(chord.keycode);
}

// Reduces the event's state to the chord modifiers, dropping Caps Lock, Num Lock and pointer
// buttons. State 0x16 with Num Lock on 0x10 becomes 0x04 and finds the Control chord. The result
// is a copy, so it stays valid if the press handler ungrabs the chord.
std::optional<KeyChord> XcbKeyGrabs::chordFor(xcb_keycode_t keycode, std::uint16_t state) const {
  const std::uint16_t pressed = state & kChordBits & ~masks_.numLock;
  for (const auto& [chord, mask] : grabs_) {
    if (chord.keycode == keycode && mask == pressed) return chord;
  }
  return std::nullopt;
}

// Consumes the presses of grabbed chords and their releases, and uses focus, keymap and mapping
// events only to correct its own state, leaving them to others. For a repeat sent as pairs: a
// press at 100 calls the handler, a release at 600 clears the key, and a press at 600 matches
// lastRelease_ and is swallowed.
bool XcbKeyGrabs::handle(const xcb_generic_event_t& event) {
  const std::uint8_t type = eventType(event);
  if (type == XCB_KEY_PRESS) {
    const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
    if (press.event != connection_.root()) return false;
    const auto chord = chordFor(press.detail, press.state);
    if (!chord) return false;
    // Auto-repeat comes as more presses while the key is down, or (without detectable
    // auto-repeat) as a release and a press with one timestamp.
    const bool repeat = down_.contains(press.detail) ||
                        (lastRelease_.contains(press.detail) && lastRelease_.at(press.detail) == press.time);
    down_.insert(press.detail);
    if (!repeat && handler_) handler_(*chord);
    return true;
  }
  if (type == XCB_KEY_RELEASE) {
    const auto& release = reinterpret_cast<const xcb_key_release_event_t&>(event);
    // A key whose press was not taken here is left to the other subscribers and Qt.
    if (!down_.contains(release.detail)) return false;
    down_.erase(release.detail);
    // A keyboard grab of ours (the capture's) takes the release to its own window; the key is
    // up all the same, so its next press is a new one.
    if (release.event != connection_.root()) return false;
    lastRelease_[release.detail] = release.time;
    return true;
  }
  if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
    // A grab ended: a release may have gone to the grabbing window unseen.
    if (reinterpret_cast<const xcb_focus_in_event_t&>(event).mode == XCB_NOTIFY_MODE_UNGRAB) down_.clear();
    return false;
  }
  if (type == XCB_KEYMAP_NOTIFY) {
    const auto& keymap = reinterpret_cast<const xcb_keymap_notify_event_t&>(event);
    // Its bits start at keycode 8.
    std::erase_if(down_, [&](xcb_keycode_t key) {
      return key < 8 || !(keymap.keys[(key - 8) / 8] & (1 << (key % 8)));
    });
    return false;
  }
  if (type == XCB_MAPPING_NOTIFY) {
    // Later grabs use the new map; Num Lock moving between bits is rare enough to leave the
    // existing grabs as they are.
    if (auto masks = readModifierMasks(connection_)) masks_ = std::move(*masks);
  }
  return false;
}

// xcb returns a malloc'ed list ended by XCB_NO_SYMBOL, which Reply frees. A null or empty list
// means that no key gives this keysym.
std::optional<xcb_keycode_t> keycodeForKeysym(Connection& connection, std::uint32_t keysym) {
  if (!connection.alive()) return std::nullopt;
  KeySymbols symbols(connection);
  if (!symbols.table) return std::nullopt;
  Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.table, keysym));
  if (!codes || codes.get()[0] == XCB_NO_SYMBOL) return std::nullopt;
  return codes.get()[0];
}

// Several keys may produce one keysym, and each gives its own chord with the same modifiers. A
// lost connection and a keysym without a key both give an empty list.
std::vector<KeyChord> chordsForAccelerator(Connection& connection, const Accelerator& accelerator) {
  if (!connection.alive()) return {};
  KeySymbols symbols(connection);
  if (!symbols.table) return {};
  Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.table, accelerator.keysym));
  std::vector<KeyChord> chords;
  for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
    const KeyChord chord{*code, accelerator.modifiers};
    if (std::find(chords.begin(), chords.end(), chord) == chords.end()) chords.push_back(chord);
  }
  return chords;
}

// Compares a fresh modifier map with the server's bitmap of pressed keys. Caps Lock and Num Lock
// are not in modifierKeys, so they are not reported.
std::expected<std::vector<xcb_keycode_t>, X11Error> heldModifierKeys(Connection& connection) {
  auto masks = readModifierMasks(connection);
  if (!masks) return std::unexpected(masks.error());
  auto keymap = connection.reply(xcb_query_keymap(connection.raw()), xcb_query_keymap_reply);
  if (!keymap) return std::unexpected(keymap.error());
  std::vector<xcb_keycode_t> held;
  for (xcb_keycode_t keycode : masks->modifierKeys) {
    // Unlike the keymap event, this bitmap starts at keycode 0: keycode 37 is bit 5 of byte 4.
    if ((*keymap)->keys[keycode / 8] & (1 << (keycode % 8))) {
      if (std::find(held.begin(), held.end(), keycode) == held.end()) held.push_back(keycode);
    }
  }
  return held;
}

// Sends the whole sequence first and checks it afterwards. An error therefore does not hold back
// later events, such as the release of a key, and the first error is the one returned. An empty
// list succeeds.
std::expected<void, X11Error> postKeyEvents(Connection& connection, const std::vector<KeyEvent>& events) {
  if (!connection.alive()) return std::unexpected(X11Error::connectionLost);
  std::vector<xcb_void_cookie_t> cookies;
  for (const KeyEvent& event : events) {
    // XTest reads the time as a delay in milliseconds, and XCB_CURRENT_TIME is 0, so the events
    // follow each other at once.
    cookies.push_back(xcb_test_fake_input_checked(connection.raw(),
                                                  event.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                                                  event.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
  }
  std::expected<void, X11Error> result;
  for (auto cookie : cookies) {
    auto checked = connection.check(cookie);
    if (!checked && result) result = checked;
  }
  return result;
}

// With Ctrl+Alt held, the sequence is both released, Control down, C down, C up, Control up. A
// held Control is released too and pressed again. If the held keys cannot be read, the plain four
// events are still sent.
std::expected<void, X11Error> postCopyKeystroke(Connection& connection) {
  const auto control = keycodeForKeysym(connection, kKeysymControlL);
  const auto c = keycodeForKeysym(connection, kKeysymC);
  // A lookup gives nothing both for a missing key and for a lost connection, so alive() decides
  // which error is reported.
  if (!control || !c) return std::unexpected(connection.alive() ? X11Error::badValue : X11Error::connectionLost);
  std::vector<KeyEvent> events;
  if (auto held = heldModifierKeys(connection)) {
    for (xcb_keycode_t keycode : *held) events.push_back({keycode, false});
  }
  events.push_back({*control, true});
  events.push_back({*c, true});
  events.push_back({*c, false});
  events.push_back({*control, false});
  return postKeyEvents(connection, events);
}

}  // namespace quorvane::x11
