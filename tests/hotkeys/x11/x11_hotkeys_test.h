#pragma once

#include <QGuiApplication>
#include <linux/input-event-codes.h>

#include "platform/x11/x11_keys.h"

namespace quorvane::testing {

// X keycodes of the keys these tests press.
constexpr xcb_keycode_t xKey(unsigned evdev) { return static_cast<xcb_keycode_t>(evdev + 8); }

// Presses `modifiers` and `key` as another client would, then releases them (XTest), holding the
// key `holdMs` before the release.
inline void pressChord(x11::Connection& poster, std::vector<xcb_keycode_t> modifiers, xcb_keycode_t key) {
  std::vector<x11::KeyEvent> events;
  for (auto m : modifiers) events.push_back({m, true});
  events.push_back({key, true});
  events.push_back({key, false});
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) events.push_back({*m, false});
  (void)x11::postKeyEvents(poster, events);
}

inline std::unique_ptr<x11::Connection> openXConnection() {
  auto connection = x11::Connection::open();
  return connection ? std::move(*connection) : nullptr;
}

}  // namespace quorvane::testing
