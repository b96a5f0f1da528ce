#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <variant>
#include <vector>

#include "shared/quorvane_action.h"

namespace quorvane {

// How a capture ended. Images are in pixels; rectangles are Qt global coordinates.
struct CaptureOutcome {
  struct Copy { QImage image; };
  struct Save { QImage image; };
  struct Pin { QImage image; QRectF rect; };
  struct Ocr { QImage image; };
  struct Translate { QImage image; QRectF rect; };
  struct AiExplain { QImage image; };
  struct Cancelled {};
  std::variant<Copy, Save, Pin, Ocr, Translate, AiExplain, Cancelled> value;
};

// The freeze capture. This build has no capture yet: every start ends at once as cancelled.
class FreezeCaptureController {
 public:
  static FreezeCaptureController& shared();

  // Calls `completion` exactly once per start.
  void startCapture(CaptureLaunchMode mode, std::function<void(CaptureOutcome)> completion);
  // Loads the toolbar's symbols once; run off the GUI thread shortly after launch.
  static void prewarmToolbarSymbols();

  // The overlay panels of the running capture; non-empty counts as an open window.
  std::vector<QWidget*> panels;
};

}  // namespace quorvane
