#pragma once

#include <QProxyStyle>

class QAbstractButton;

namespace quorvane {

// How a pressed button looks: slightly smaller (not under Reduce Motion) and slightly dimmed.
struct PressedAppearance {
  double scale = 1;
  double opacity = 1;
  bool operator==(const PressedAppearance&) const = default;
};
PressedAppearance pressedAppearance(bool pressed, bool reduceMotion);

// A style for any button that gives it a pressed state which eases in and out.
class TactileButtonStyle final : public QProxyStyle {
 public:
  explicit TactileButtonStyle(bool prominent = false);

  // Installs the style on `button` (the button does not own it; keep one style per window).
  void apply(QAbstractButton& button);
  bool prominent() const { return prominent_; }

  // How far the button is into its pressed look now, 0 to 1 (animated).
  static double pressProgress(const QWidget& button);
  // Ends the press animation at the state the button is in now (for a button going off screen,
  // which must come back at rest).
  static void settle(QAbstractButton& button);

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool prominent_;
};

}  // namespace quorvane
