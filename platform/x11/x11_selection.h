#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "platform/x11/x11_connection.h"

namespace quorvane::x11 {

// Whether some client owns the selection (PRIMARY, CLIPBOARD, a manager's selection).
std::expected<bool, X11Error> selectionHasOwner(Connection& connection, xcb_atom_t selection);

// The selection's text, asked of its owner as UTF8_STRING (STRING when it offers no UTF-8),
// incremental transfers included. `done` runs once, from the event loop: with the text, or with
// `timeout` when the owner does not answer within `timeout` (between two pieces of a long text),
// `wrongType` when it has no text, `noConnection` without an owner. Reads on one connection run
// one after another.
struct SelectionReadOptions {
  std::chrono::milliseconds timeout{500};
  std::size_t maxBytes = 16u << 20;  // a longer text is an error, not a stall
};
void readSelectionText(Connection& connection, xcb_atom_t selection, SelectionReadOptions options,
                       std::function<void(std::expected<std::string, X11Error>)> done);

}  // namespace quorvane::x11
