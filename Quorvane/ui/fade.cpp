/*
 * Fades a widget through an opacity effect that is removed when the fade ends. The animation is a
 * named child of the widget, so the next call can find and drop it. The effect stays in between
 * and holds the opacity to continue from.
 */
#include "Quorvane/ui/fade.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace quorvane {
namespace {
constexpr const char* kFadeName = "quorvaneFade";
}  // namespace

void fadeShown(QWidget& widget, bool shown, MotionCurve curve) {
  if (auto* running = widget.findChild<QPropertyAnimation*>(kFadeName, Qt::FindDirectChildrenOnly)) {
    running->stop();
    delete running;
  }
  const bool visible = widget.isVisibleTo(widget.parentWidget());
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
  // A fade-out cut short leaves the widget visible with its effect: at opacity 0.4, a call to show
  // goes on and animates from 0.4 to 1.
  if (shown == visible && !effect) return;
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(visible ? 1.0 : 0.0);
    widget.setGraphicsEffect(effect);
  }
  if (shown) widget.show();
  auto* fade = new QPropertyAnimation(effect, "opacity", &widget);
  fade->setObjectName(kFadeName);
  fade->setDuration(curve.durationMs);
  fade->setEasingCurve(curve.easing);
  fade->setStartValue(effect->opacity());
  fade->setEndValue(shown ? 1.0 : 0.0);
  QObject::connect(fade, &QAbstractAnimation::finished, &widget, [guard = QPointer<QWidget>(&widget), shown] {
    if (!guard) return;
    if (!shown) guard->hide();
    // Opaque again without an effect: nothing left to slow its painting down.
    guard->setGraphicsEffect(nullptr);
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace quorvane
