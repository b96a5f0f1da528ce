#pragma once

namespace quorvane {

// Computes, off the GUI thread, the search path the local AI tools are started with, so the
// first request does not wait for it. Returns at once.
void prewarmToolPATH();

}  // namespace quorvane
