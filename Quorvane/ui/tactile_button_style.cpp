/*
 * Gives buttons a pressed look that eases in and out by painting them slightly scaled and dimmed.
 * The event filter sees mouse and key events, queues a look at the button's down state and starts
 * an animation towards 1 or 0. That animation writes its progress into a dynamic property of the
 * button, which drawControl reads back at each paint, so the style itself keeps no per-button
 * state. A button takes part only after apply has been called on it.
 */
#include "Quorvane/ui/tactile_button_style.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVariantAnimation>

#include "Quorvane/ui/reduce_motion.h"

namespace quorvane {
namespace {

// Names both the progress property and the animation object, so findChildren can find a running
// animation by the same string.
constexpr const char* kProgress = "quorvaneTactileProgress";
constexpr const char* kReduced = "quorvaneTactileReduced";
constexpr double kPressedScale = 0.97;
constexpr double kPressedOpacity = 0.88;

void animatePress(QAbstractButton& button, bool pressed) {
  // Reduce Motion is read each time the animation is built.
  const bool reduced = reduceMotion();
  button.setProperty(kReduced, reduced);
  // One press animation at a time: a late one must not leave the button half pressed.
  for (auto* running : button.findChildren<QVariantAnimation*>(kProgress, Qt::FindDirectChildrenOnly)) {
    running->stop();
  }
  auto* animation = new QVariantAnimation(&button);
  animation->setObjectName(kProgress);
  // Starts from the progress reached so far, so a release in mid-press turns back from, say, 0.6
  // without a jump.
  animation->setStartValue(button.property(kProgress).toDouble());
  animation->setEndValue(pressed ? 1.0 : 0.0);
  animation->setDuration(reduced ? 120 : 220);
  QEasingCurve curve(reduced ? QEasingCurve::OutQuad : QEasingCurve::OutBack);
  // OutBack runs past its end value before settling, so progress can briefly leave the range 0 to
  // 1; the smaller overshoot keeps that slight.
  if (!reduced) curve.setOvershoot(0.6);
  animation->setEasingCurve(curve);
  QObject::connect(animation, &QVariantAnimation::valueChanged, &button, [&button](const QVariant& v) {
    button.setProperty(kProgress, v.toDouble());
    button.update();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

PressedAppearance pressedAppearance(bool pressed, bool reduced) {
  if (!pressed) return {};
  return {reduced ? 1.0 : kPressedScale, kPressedOpacity};
}

TactileButtonStyle::TactileButtonStyle(bool prominent) : prominent_(prominent) {}

void TactileButtonStyle::apply(QAbstractButton& button) {
  button.setStyle(this);
  button.setProperty(kProgress, 0.0);
  button.installEventFilter(this);
}

double TactileButtonStyle::pressProgress(const QWidget& button) {
  return button.property(kProgress).toDouble();
}

void TactileButtonStyle::settle(QAbstractButton& button) {
  for (auto* running : button.findChildren<QVariantAnimation*>(kProgress, Qt::FindDirectChildrenOnly)) {
    // Stopping comes before the property is written, or a later tick would overwrite the settled
    // value.
    running->stop();
  }
  button.setProperty(kProgress, button.isDown() ? 1.0 : 0.0);
  button.update();
}

bool TactileButtonStyle::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (button && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                 event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    // Look at the state after the button has handled the event.
    QMetaObject::invokeMethod(button, [button] { animatePress(*button, button->isDown()); },
                              Qt::QueuedConnection);
  }
  return QProxyStyle::eventFilter(watched, event);
}

void TactileButtonStyle::drawControl(ControlElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  if (!widget || (element != CE_PushButton && element != CE_ToolButtonLabel)) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  // The animated progress blends between the resting and the pressed look.
  const double progress = pressProgress(*widget);
  // Takes the full pressed look and blends it by progress: at 0.5 the scale is 1 - 0.03 * 0.5 =
  // 0.985 and the opacity 0.94. The stored flag keeps the paint in step with the animation that
  // was built.
  const PressedAppearance pressed = pressedAppearance(true, widget->property(kReduced).toBool());
  const double scale = 1 + (pressed.scale - 1) * progress;
  const double opacity = 1 + (pressed.opacity - 1) * progress;
  painter->save();
  const QPointF center = QRectF(option->rect).center();
  // Shifting to the centre and back makes the button shrink around its middle instead of its
  // top-left corner.
  painter->translate(center);
  painter->scale(scale, scale);
  painter->translate(-center);
  painter->setOpacity(painter->opacity() * opacity);
  QProxyStyle::drawControl(element, option, painter, widget);
  painter->restore();
}

}  // namespace quorvane
