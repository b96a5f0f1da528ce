#pragma once

#include <QEasingCurve>

namespace quorvane {

// The two curves content and confirmations animate with. The springs settle within their
// response time with no visible overshoot, so an out-cubic of that length stands in for them.
struct MotionCurve {
  int durationMs = 0;
  QEasingCurve::Type easing = QEasingCurve::Linear;
  bool operator==(const MotionCurve&) const = default;
};

// Content and panels: a spring of response 0.3 s, or an ease-in-out of 0.16 s under Reduce Motion.
MotionCurve contentCurve(bool reduceMotion);
// Confirmations and notices: a spring of response 0.22 s, or an ease-out of 0.12 s.
MotionCurve confirmationCurve(bool reduceMotion);
// Chosen at the moment of the change, from the desktop's setting then.
MotionCurve contentCurve();
MotionCurve confirmationCurve();

}  // namespace quorvane
