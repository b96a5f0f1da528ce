#pragma once

#include "shared/quorvane_action.h"

namespace quorvane {

// Arranges other applications' windows. This build has no window tiling yet.
class WindowManager {
 public:
  static WindowManager& shared();
  // Shows its own notices; never fails to the caller.
  void perform(WindowArrangeAction action);
};

}  // namespace quorvane
