// Before main() creates the application: every process of these tests gets an X server of its
// own and Qt's X11 platform on it, so the clipboard and tray owners they set up never meet other
// tests on the shared display.
#include <cstdlib>

#include "tests/support/x_display.h"

namespace {
const quorvane::testing::XvfbDisplay ownDisplay;
const bool useX11 = [] {
  if (ownDisplay.running()) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}();
}  // namespace
