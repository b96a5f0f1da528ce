/*
 * Maps the two kinds of animation to a duration and an easing; the overloads taking a flag are
 * pure, and the others feed them the live desktop setting.
 */
#include "Quorvane/ui/motion_curves.h"

#include "Quorvane/ui/reduce_motion.h"

namespace quorvane {

MotionCurve contentCurve(bool reduce) {
  return reduce ? MotionCurve{160, QEasingCurve::InOutQuad} : MotionCurve{300, QEasingCurve::OutCubic};
}

MotionCurve confirmationCurve(bool reduce) {
  return reduce ? MotionCurve{120, QEasingCurve::OutQuad} : MotionCurve{220, QEasingCurve::OutCubic};
}

MotionCurve contentCurve() { return contentCurve(reduceMotion()); }
MotionCurve confirmationCurve() { return confirmationCurve(reduceMotion()); }

}  // namespace quorvane
