// What a capture turns into: copy, save and pin here; recognition, translation and AI go to
// their own flows.
#include <variant>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/capture/freeze_capture_controller.h"

namespace quorvane {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

void ZandrellAppDelegate::handleCaptureOutcome(const CaptureOutcome& outcome) {
  std::visit(Overloaded{
                 [&](const CaptureOutcome::Ocr& o) { recognizeCapturedImage(o.image); },
                 [&](const CaptureOutcome::Translate& t) { showTranslateOverlay(t.image, t.rect); },
                 [&](const CaptureOutcome::AiExplain& a) { explainCapturedImage(a.image); },
                 [&](const CaptureOutcome::Cancelled&) { returnToBackground(); },
                 [&](const auto&) {
                   logger.notice("Capture results are not available in this build");
                   returnToBackground();
                 },
             },
             outcome.value);
}

}  // namespace quorvane
