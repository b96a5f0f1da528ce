// Every test process gets an X server of its own, so grabs and window managers of parallel tests
// never meet.
#include "tests/support/x_display.h"

namespace {
const quorvane::testing::XvfbDisplay ownDisplay;
}  // namespace
