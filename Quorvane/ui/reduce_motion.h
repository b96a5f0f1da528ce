#pragma once

namespace quorvane {

// The desktop's "reduce motion": GSettings org.gnome.desktop.interface enable-animations
// switched off. Read at every call; a missing schema or key means animations are on.
bool reduceMotion();

}  // namespace quorvane
