#pragma once

#include <functional>
#include <optional>

#include "Quorvane/ui/motion_curves.h"

class QWidget;

namespace quorvane {

// The insertion transition of cards: a fade under Reduce Motion; otherwise the card also grows
// from 98.5 % (anchored at its top) while it moves in from the top edge. Removal is a fade.
struct CardTransition {
  bool fadeOnly = false;
  double insertionScale = 0.985;
  bool anchoredAtTop = true;
  bool movesInFromTop = true;
  bool operator==(const CardTransition&) const = default;
};

// Built at each call, so it follows the Reduce Motion setting of the moment.
CardTransition cardTransition();
CardTransition cardTransition(bool reduceMotion);

// Plays the insertion on a card that has just been laid out in its parent, over `curve` (a
// quarter second when none is given). A transition still running on the card is stopped first.
void animateCardInsertion(QWidget& card, const CardTransition& transition = cardTransition(),
                          std::optional<MotionCurve> curve = std::nullopt);
// Fades the card out, then calls `done` (which may delete it). An insertion started on the card
// before the fade ends stops it, and `done` is then never called.
void animateCardRemoval(QWidget& card, std::function<void()> done,
                        std::optional<MotionCurve> curve = std::nullopt);

// Ends whatever transition runs on the card, at full opacity, without its `done`.
void stopCardTransition(QWidget& card);

}  // namespace quorvane
