/*
 * Draws a row of equal-width segments with a highlight that slides to the selected one. A click
 * and the owner's call both go through setSelection(), which hands over to moveHighlight(); a
 * click then also reports through onSelect. segmentRect() is the shared geometry for painting,
 * clicks and the highlight's target. highlight_ holds the rectangle painted now, so while a slide
 * runs it can differ from the selected segment.
 */
#include "Quorvane/ui/stable_segmented_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Quorvane/ui/reduce_motion.h"

namespace quorvane {
namespace {

constexpr double kOuterPadding = 3;
constexpr double kSpacing = 2;
constexpr double kBackgroundRadius = 8;
constexpr double kPillRadius = 6;
constexpr int kVerticalPadding = 5;
constexpr int kHorizontalPadding = 10;

}  // namespace

StableSegmentedControl::StableSegmentedControl(std::vector<Option> options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// With equal values in two options, the first one wins.
std::optional<std::size_t> StableSegmentedControl::selectedIndex() const {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (options_[i].first == selection_) return i;
  }
  return std::nullopt;
}

QFont StableSegmentedControl::segmentFont(bool selected) const {
  QFont f = font();
  f.setPixelSize(12);
  f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  return f;
}

// Segments share what is left after the padding and the gaps. With two options in a width of 200,
// each is (194 - 2) / 2 = 96 wide, starting at 3 and 101. Counting at least one option avoids a
// division by zero.
QRectF StableSegmentedControl::segmentRect(std::size_t index) const {
  const double count = double(std::max<std::size_t>(options_.size(), 1));
  const QRectF inner = QRectF(rect()).adjusted(kOuterPadding, kOuterPadding, -kOuterPadding, -kOuterPadding);
  const double width = (inner.width() - kSpacing * (count - 1)) / count;
  return {inner.x() + double(index) * (width + kSpacing), inner.y(), width, inner.height()};
}

// Measured in the selected, heavier font, so the size does not depend on the selection. Three
// options, the widest text 40, give 6 + 3 * 60 + 2 * 2 = 190.
QSize StableSegmentedControl::sizeHint() const {
  const QFontMetrics bold(segmentFont(true));
  int widest = 0;
  for (const auto& option : options_) widest = std::max(widest, bold.horizontalAdvance(option.second));
  const int count = int(options_.size());
  const int width = int(2 * kOuterPadding + count * (widest + 2 * kHorizontalPadding) +
                        std::max(0, count - 1) * kSpacing);
  const int height = int(2 * kOuterPadding + bold.height() + 2 * kVerticalPadding);
  return {width, height};
}

QSize StableSegmentedControl::minimumSizeHint() const { return sizeHint(); }

std::optional<QRectF> StableSegmentedControl::highlightRect() const { return highlight_; }

bool StableSegmentedControl::isAnimating() const {
  return animation_ && animation_->state() == QAbstractAnimation::Running;
}

// The first highlight and changes made while hidden jump into place. onSelect is not called, so an
// owner setting the value gets no echo.
void StableSegmentedControl::setSelection(const QVariant& value) {
  const bool hadHighlight = highlight_.has_value();
  selection_ = value;
  moveHighlight(hadHighlight && isVisible());
}

void StableSegmentedControl::moveHighlight(bool animated) {
  // highlight_ stays where the old slide left it and becomes the start of the next one.
  if (animation_) animation_->stop();
  const auto index = selectedIndex();
  if (!index) {
    highlight_.reset();
    update();
    return;
  }
  const QRectF target = segmentRect(*index);
  if (!animated || !highlight_) {
    highlight_ = target;
    update();
    return;
  }
  // Reduce Motion is read now, not cached: the setting may change while we run.
  const bool reduced = reduceMotion();
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(*highlight_);
  animation->setEndValue(target);
  animation->setDuration(reduced ? 120 : 220);
  animation->setEasingCurve(reduced ? QEasingCurve::OutQuad : QEasingCurve::OutBack);
  if (!reduced) {
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.6);  // a lightly damped spring: a hint of overshoot
    animation->setEasingCurve(spring);
  }
  connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    highlight_ = v.toRectF();
    update();
  });
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StableSegmentedControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The old rectangle and any running slide were for the previous size, so the highlight jumps to
  // the recomputed segment.
  moveHighlight(false);
}

void StableSegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Hit areas grow by 1 to either side and meet in the gap: with segments at 3 to 99 and 101 to
  // 197, they are 2 to 100 and 100 to 198.
  for (std::size_t i = 0; i < options_.size(); ++i) {
    // The whole segment, padding included, takes the click.
    if (segmentRect(i).adjusted(-kSpacing / 2, -kOuterPadding, kSpacing / 2, kOuterPadding)
            .contains(event->position())) {
      setSelection(options_[i].first);
      if (onSelect) onSelect(options_[i].first);
      return;
    }
  }
}

void StableSegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor primary = palette().color(QPalette::WindowText);
  QColor background = primary;
  background.setAlphaF(0.06f);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(rect()), kBackgroundRadius, kBackgroundRadius);
  painter.fillPath(outer, background);

  if (highlight_) {
    QPainterPath pill;
    pill.addRoundedRect(*highlight_, kPillRadius, kPillRadius);
    painter.fillPath(pill, palette().color(QPalette::Highlight));
  }
  const auto selected = selectedIndex();
  for (std::size_t i = 0; i < options_.size(); ++i) {
    // The text changes weight and colour at once, while the highlight may still be sliding.
    const bool isSelected = selected && *selected == i;
    painter.setFont(segmentFont(isSelected));
    painter.setPen(isSelected ? QColor(Qt::white) : primary);
    painter.drawText(segmentRect(i), Qt::AlignCenter, options_[i].second);
  }
}

}  // namespace quorvane
