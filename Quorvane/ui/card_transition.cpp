#include "Quorvane/ui/card_transition.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "Quorvane/ui/reduce_motion.h"

namespace quorvane {
namespace {

constexpr MotionCurve kDefaultCurve{250, QEasingCurve::OutCubic};
constexpr const char* kTransitionName = "quorvaneCardTransition";

QGraphicsOpacityEffect* opacityEffect(QWidget& card) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&card);
    card.setGraphicsEffect(effect);
  }
  return effect;
}

// Stops what still runs on the card; true when something did. A stopped animation reports no
// end, so a removal's `done` does not run.
bool stopRunningTransition(QWidget& card) {
  bool stopped = false;
  for (auto* running : card.findChildren<QAbstractAnimation*>(kTransitionName, Qt::FindDirectChildrenOnly)) {
    if (running->state() == QAbstractAnimation::Stopped) continue;
    // A card stopped while it grows goes where the layout put it.
    if (auto* group = qobject_cast<QAnimationGroup*>(running)) {
      for (int i = 0; i < group->animationCount(); ++i) {
        auto* part = qobject_cast<QPropertyAnimation*>(group->animationAt(i));
        if (part && part->propertyName() == "geometry") card.setGeometry(part->endValue().toRect());
      }
    }
    running->stop();  // deletes itself
    stopped = true;
  }
  return stopped;
}

}  // namespace

CardTransition cardTransition(bool reduced) {
  CardTransition t;
  t.fadeOnly = reduced;
  if (reduced) {
    t.insertionScale = 1;
    t.movesInFromTop = false;
  }
  return t;
}

CardTransition cardTransition() { return cardTransition(reduceMotion()); }

void animateCardInsertion(QWidget& card, const CardTransition& transition, std::optional<MotionCurve> curve) {
  const MotionCurve timing = curve.value_or(kDefaultCurve);
  const bool interrupted = stopRunningTransition(card);
  auto* effect = opacityEffect(card);
  auto* group = new QParallelAnimationGroup(&card);
  group->setObjectName(kTransitionName);
  auto* fade = new QPropertyAnimation(effect, "opacity", group);
  fade->setDuration(timing.durationMs);
  fade->setEasingCurve(timing.easing);
  // A card caught half-way out comes back from where it is.
  fade->setStartValue(interrupted ? effect->opacity() : 0.0);
  fade->setEndValue(1.0);
  group->addAnimation(fade);
  if (!transition.fadeOnly && !interrupted) {
    const QRect end = card.geometry();
    QRect start(end.topLeft(), QSize(int(end.width() * transition.insertionScale),
                                     int(end.height() * transition.insertionScale)));
    start.moveLeft(end.left() + (end.width() - start.width()) / 2);  // top edge stays put
    if (transition.movesInFromTop) start.moveTop(end.top() - end.height() / 4);
    auto* grow = new QPropertyAnimation(&card, "geometry", group);
    grow->setDuration(timing.durationMs);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    grow->setStartValue(start);
    grow->setEndValue(end);
    group->addAnimation(grow);
  }
  QObject::connect(group, &QAbstractAnimation::finished, &card, [card = QPointer<QWidget>(&card)] {
    if (!card) return;
    card->setGraphicsEffect(nullptr);
    // The end was taken when the animation began; layouts above may have moved the card since
    // (a row that grew once its text wrapped), so its own layout places it once more.
    if (QWidget* parent = card->parentWidget(); parent && parent->layout()) parent->layout()->invalidate();
  });
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void animateCardRemoval(QWidget& card, std::function<void()> done, std::optional<MotionCurve> curve) {
  const MotionCurve timing = curve.value_or(kDefaultCurve);
  stopRunningTransition(card);
  auto* fade = new QPropertyAnimation(opacityEffect(card), "opacity", &card);
  fade->setObjectName(kTransitionName);
  fade->setDuration(timing.durationMs);
  fade->setEasingCurve(timing.easing);
  fade->setEndValue(0.0);
  // Queued: `done` may delete the card, and with it this animation.
  QObject::connect(
      fade, &QAbstractAnimation::finished, &card, [done = std::move(done)] {
        if (done) done();
      },
      Qt::QueuedConnection);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void stopCardTransition(QWidget& card) {
  if (stopRunningTransition(card)) card.setGraphicsEffect(nullptr);
}

}  // namespace quorvane
