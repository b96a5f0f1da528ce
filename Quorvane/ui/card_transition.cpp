#include "Quorvane/ui/card_transition.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "Quorvane/ui/reduce_motion.h"

namespace quorvane {
namespace {

constexpr int kDurationMs = 250;

QGraphicsOpacityEffect* opacityEffect(QWidget& card) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&card);
    card.setGraphicsEffect(effect);
  }
  return effect;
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

void animateCardInsertion(QWidget& card, const CardTransition& transition) {
  auto* group = new QParallelAnimationGroup(&card);
  auto* fade = new QPropertyAnimation(opacityEffect(card), "opacity", group);
  fade->setDuration(kDurationMs);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  group->addAnimation(fade);
  if (!transition.fadeOnly) {
    const QRect end = card.geometry();
    QRect start(end.topLeft(), QSize(int(end.width() * transition.insertionScale),
                                     int(end.height() * transition.insertionScale)));
    start.moveLeft(end.left() + (end.width() - start.width()) / 2);  // top edge stays put
    if (transition.movesInFromTop) start.moveTop(end.top() - end.height() / 4);
    auto* grow = new QPropertyAnimation(&card, "geometry", group);
    grow->setDuration(kDurationMs);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    grow->setStartValue(start);
    grow->setEndValue(end);
    group->addAnimation(grow);
  }
  QObject::connect(group, &QAbstractAnimation::finished, &card, [card = QPointer<QWidget>(&card)] {
    if (card) card->setGraphicsEffect(nullptr);
  });
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void animateCardRemoval(QWidget& card, std::function<void()> done) {
  auto* fade = new QPropertyAnimation(opacityEffect(card), "opacity", &card);
  fade->setDuration(kDurationMs);
  fade->setEndValue(0.0);
  // Queued: `done` may delete the card, and with it this animation.
  QObject::connect(
      fade, &QAbstractAnimation::finished, &card, [done = std::move(done)] {
        if (done) done();
      },
      Qt::QueuedConnection);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace quorvane
