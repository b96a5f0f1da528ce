#pragma once

#include <optional>
#include <string_view>

namespace quorvane {

// Whether some client owns the X selection `name` (a clipboard manager, a compositor).
// Nothing when the application does not run on X11.
std::optional<bool> x11SelectionHasOwner(std::string_view name);

}  // namespace quorvane
