#pragma once

#include "Quorvane/ui/motion_curves.h"

class QWidget;

namespace quorvane {

// Shows or hides `widget` with a fade along `curve`: shown at once and faded in, or faded out
// and then hidden. A fade still running on the widget is replaced from where it stands.
void fadeShown(QWidget& widget, bool shown, MotionCurve curve);

}  // namespace quorvane
