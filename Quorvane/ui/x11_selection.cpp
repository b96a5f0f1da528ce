/*
 * Looks up the connection, interns the name on it and asks for the owner; a missing connection and
 * a failed query both give nullopt.
 */
#include "Quorvane/ui/x11_selection.h"

#include "platform/x11/x11_selection.h"

namespace quorvane {

std::optional<bool> x11SelectionHasOwner(std::string_view name) {
  x11::Connection* connection = x11::Connection::qt();
  if (!connection) return std::nullopt;
  auto owned = x11::selectionHasOwner(*connection, connection->intern(name));
  if (!owned) return std::nullopt;
  return *owned;
}

}  // namespace quorvane
