#pragma once

#include <QImage>
#include <QRectF>
#include <variant>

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

}  // namespace quorvane
