#include "Quorvane/capture/freeze_capture_controller.h"

#include "shared/app_logger.h"

namespace quorvane {

FreezeCaptureController& FreezeCaptureController::shared() {
  static FreezeCaptureController instance;
  return instance;
}

void FreezeCaptureController::startCapture(CaptureLaunchMode mode,
                                           std::function<void(CaptureOutcome)> completion) {
  appLogger()
      .notice("Screen capture ({}) is not available in this build", Public(rawValue(mode)));
  if (completion) completion({CaptureOutcome::Cancelled{}});
}

void FreezeCaptureController::prewarmToolbarSymbols() {}

}  // namespace quorvane
