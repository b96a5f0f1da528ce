// Before main() creates the application: an X server of the process's own split into two
// 1280 x 800 monitors side by side (RandR monitors, as a multi-head desktop reports them), with
// Qt on xcb there, so the application sees two screens from its start.
#include <cstdlib>

#include "tests/support/x_display.h"

namespace {
const quorvane::testing::XvfbDisplay ownDisplay("2560x800x24");
const bool twoMonitors = [] {
  if (!ownDisplay.running() || !quorvane::testing::splitIntoMonitors({1280, 1280}, 800)) return false;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}();
}  // namespace
