/*
 * Shows one short notice at a time as a small card window near the top of a screen. show builds
 * and places the card, fades it in and schedules dismiss; dismiss fades it out, and
 * finishDismissal then hides it and runs the queued completions. A newer show removes the old card
 * at once but leaves its completions in the queue, so they run with those of the notice that
 * replaced it. The generation counter, raised by each show that puts up a card, tells a late
 * fade-out that it has been overtaken.
 */
#include "Quorvane/ui/toast_hud.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Quorvane/ui/app_preferences.h"
#include "Quorvane/ui/qt_scheduler.h"
#include "Quorvane/ui/reduce_motion.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/ui/x11_selection.h"

namespace quorvane {
namespace {

constexpr int kHorizontalPadding = 16;
constexpr int kVerticalPadding = 11;
constexpr int kSpacing = 11;
constexpr int kSymbolSize = 20;
constexpr double kCornerRadius = 12;
constexpr double kTopOffset = 60;
constexpr int kSlideIn = 8;
constexpr int kRiseOut = 6;

// Without a compositing manager a translucent window shows black corners; draw it opaque and cut
// the corners with a mask instead.
bool compositingAvailable() {
  // Other platforms composite (Wayland) or draw nothing anyway (offscreen).
  return x11SelectionHasOwner("_NET_WM_CM_S0").value_or(true);
}

// A fade of the card to `opacity`, moving it to `position` at the same time when one is given.
QAbstractAnimation* animateCard(ToastCard& card, double opacity, std::optional<QPoint> position,
                                int durationMs, QEasingCurve::Type curve) {
  // The card owns the group and the group owns its animations, so they all go when the card is
  // destroyed. No start values are set, so each animation begins at the property's current value,
  // and a fade-out that interrupts a fade-in continues from the opacity reached. The caller still
  // has to start the group.
  auto* group = new QParallelAnimationGroup(&card);
  auto* fade = new QPropertyAnimation(&card, "windowOpacity", group);
  fade->setDuration(durationMs);
  fade->setEasingCurve(curve);
  fade->setEndValue(opacity);
  group->addAnimation(fade);
  if (position) {
    auto* move = new QPropertyAnimation(&card, "pos", group);
    move->setDuration(durationMs);
    move->setEasingCurve(curve);
    move->setEndValue(*position);
    group->addAnimation(move);
  }
  card.animation = group;
  return group;
}

QPainterPath cardPath(const QRectF& rect) {
  QPainterPath path;
  path.addRoundedRect(rect, kCornerRadius, kCornerRadius);
  return path;
}

}  // namespace

ToastCard::ToastCard(const std::string& title, const std::optional<std::string>& subtitle,
                     std::string_view symbol, const QColor& tint)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Decided once, before the window is shown; resizeEvent and paintEvent both follow this choice.
  opaque_ = !compositingAvailable();
  if (!opaque_) setAttribute(Qt::WA_TranslucentBackground);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
  row->setSpacing(kSpacing);

  auto* mark = new QLabel(this);
  mark->setFixedSize(kSymbolSize, kSymbolSize);
  mark->setPixmap(tintedSymbol(symbol, tint, kSymbolSize, devicePixelRatioF()));
  row->addWidget(mark, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  QFont titleFont = font();
  titleFont.setPixelSize(13);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  title_->setText(QString::fromStdString(title));
  texts->addWidget(title_);

  // The room left for text in the widest card: 400 - 2 * 16 - 20 - 11 = 337 pixels.
  const int textRoom = kMaxWidth - 2 * kHorizontalPadding - kSymbolSize - kSpacing;
  if (subtitle && !subtitle->empty()) {
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    QFont subtitleFont = font();
    subtitleFont.setPixelSize(11);
    subtitle_->setFont(subtitleFont);
    QPalette secondary = subtitle_->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, text);
    subtitle_->setPalette(secondary);
    // simplified turns line breaks and runs of spaces into single spaces, so the subtitle stays on
    // one line before it is cut to fit.
    const QString full = QString::fromStdString(*subtitle).simplified();
    subtitle_->setText(QFontMetrics(subtitleFont).elidedText(full, Qt::ElideMiddle, textRoom));
    texts->addWidget(subtitle_);
  }
  row->addLayout(texts, 1);

  // Width from the texts' natural width within the card's limits; height follows the wrap.
  int natural = QFontMetrics(titleFont).horizontalAdvance(title_->text());
  if (subtitle_) natural = std::max(natural, subtitle_->fontMetrics().horizontalAdvance(subtitle_->text()));
  // A natural text width of 100 gives 32 + 20 + 11 + 100 + 2 = 165, raised to 190; one of 500
  // gives 565, cut to 400, and the title then wraps.
  const int width =
      std::clamp(2 * kHorizontalPadding + kSymbolSize + kSpacing + natural + 2, kMinWidth, kMaxWidth);
  // The wrapping title makes the height depend on the width, so the layout is asked for the height
  // at the final width.
  const int height = row->hasHeightForWidth() ? row->totalHeightForWidth(width) : row->totalSizeHint().height();
  setFixedSize(width, height);
}

QString ToastCard::titleText() const { return title_->text(); }
QString ToastCard::shownSubtitle() const { return subtitle_ ? subtitle_->text() : QString(); }
bool ToastCard::hasSubtitleLine() const { return subtitle_ != nullptr; }

void ToastCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (opaque_) setMask(QRegion(cardPath(QRectF(rect())).toFillPolygon().toPolygon()));
}

void ToastCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset is half the 0.75 pen width, so the outline's outer edge lies on the window's edge
  // instead of being clipped.
  const QRectF bounds = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
  QColor fill = palette().color(QPalette::Window);
  if (!opaque_) fill.setAlphaF(0.94f);
  painter.fillPath(cardPath(bounds), fill);
  QColor border = palette().color(QPalette::WindowText);
  border.setAlphaF(0.1f);
  painter.setPen(QPen(border, 0.75));
  painter.drawPath(cardPath(bounds));
}

PlacementPoint toastOrigin(const ScreenLayout& layout, PlacementPoint mouse, double width,
                           double height) {
  const PlacementScreen* target = nullptr;
  for (const auto& screen : layout.screens) {
    if (mouseInRect(mouse, screen.frame)) {
      target = &screen;
      break;
    }
  }
  // Reached when the mouse is on none of the screens; the index is checked because the layout is
  // plain data from the caller.
  if (!target && layout.mainScreen && *layout.mainScreen < layout.screens.size()) {
    target = &layout.screens[*layout.mainScreen];
  }
  if (!target && !layout.screens.empty()) target = &layout.screens.front();
  if (!target) return {0, 0};
  const auto& v = target->visibleFrame;
  // This is the card's bottom-left corner with y growing upwards. For a visible frame 1920 by 1080
  // at the origin and a 300 by 50 card, x is 960 - 150 = 810 and y is 1080 - 50 - 60 = 970.
  return {roundToPoint(v.midX() - width * 0.5), roundToPoint(v.maxY() - height - kTopOffset)};
}

ToastHUD& ToastHUD::shared() {
  // Never destroyed: its card must not outlive the application during static destruction.
  static auto* instance = new ToastHUD({
      .scheduler = &QtScheduler::main(),
      .noticesEnabled = [] { return currentPreferences().showToastHUD; },
      .reduceMotion = [] { return reduceMotion(); },
  });
  return *instance;
}

ToastHUD::ToastHUD(Dependencies dependencies) : deps_(std::move(dependencies)) {}

ToastHUD::~ToastHUD() {
  // The scheduled call holds a pointer to this object, so it is cancelled before the object goes.
  if (dismissWorkItem_) dismissWorkItem_->cancel();
  delete panel_.data();
}

void ToastHUD::show(std::string_view title, std::optional<std::string> subtitle,
                    std::string_view symbol, const QColor& tint, double durationSeconds,
                    std::function<void()> completion) {
  // A missing noticesEnabled callback counts as enabled. When notices are off, a card already on
  // screen, the queue and the observer are left alone.
  if (deps_.noticesEnabled && !deps_.noticesEnabled()) {
    if (completion) completion();
    return;
  }
  if (completion) completionHandlers_.push_back(std::move(completion));
  // If notice 1 is still fading out when this makes the counter 2, its finishDismissal arrives
  // with 1, sees the difference and leaves the queue alone.
  ++generation_;
  if (dismissWorkItem_) dismissWorkItem_->cancel();
  if (panel_) {
    // Replaced at once, without a fade; its completions stay queued for the new notice.
    panel_->hide();
    panel_->deleteLater();
    // The QPointer would become null only once the deferred deletion happens, so it is cleared by
    // hand.
    panel_ = nullptr;
  }

  auto* card = new ToastCard(std::string(title), subtitle, symbol, tint);
  const QSize size = card->size();
  const auto originYUp =
      toastOrigin(currentScreenLayout(), currentMouseLocation(), size.width(), size.height());
  // move wants the top-left corner with y growing downwards, so the whole rectangle is flipped:
  // with a screen bottom of 1080, y 970 and height 50 become 1080 - 1020 = 60.
  const auto target = flipVertically({originYUp.x, originYUp.y, double(size.width()), double(size.height())},
                                     primaryScreenBottom());
  const QPoint end(int(target.x), int(target.y));
  const bool reduced = deps_.reduceMotion && deps_.reduceMotion();
  // Starts 8 pixels above the final place and slides down; under Reduce Motion the card only
  // fades.
  card->move(reduced ? end : end - QPoint(0, kSlideIn));
  // Set before show, so the card does not flash at full opacity before the fade begins.
  card->setWindowOpacity(0);
  card->show();

  auto* group = animateCard(*card, 1.0, reduced ? std::nullopt : std::optional(end), reduced ? 100 : 180,
                            QEasingCurve::OutCubic);
  group->start();

  panel_ = card;
  // The scheduler is used without a null check, so it must be set, unlike the optional callbacks.
  // The time counts from here and so includes the fade-in; 1.5 seconds gives 1500 ms, and a
  // negative duration counts as 0.
  dismissWorkItem_ = deps_.scheduler->after(
      std::chrono::milliseconds(std::max<long long>(0, std::llround(durationSeconds * 1000))),
      [this] { dismiss(); });
}

void ToastHUD::dismiss() {
  // Without a card there is no fade to wait for, so the completions and the observer run at once.
  if (!panel_) {
    runCompletions();
    return;
  }
  ToastCard* card = panel_.data();
  // The timer and a caller can both ask for dismissal; the second request during the fade is
  // ignored.
  if (card->dismissing) return;
  card->dismissing = true;
  if (dismissWorkItem_) dismissWorkItem_->cancel();
  // Otherwise the fade-in would go on driving the same opacity and position as the fade-out.
  if (card->animation) card->animation->stop();

  const bool reduced = deps_.reduceMotion && deps_.reduceMotion();
  auto* group = animateCard(*card, 0.0,
                            reduced ? std::nullopt : std::optional(card->pos() - QPoint(0, kRiseOut)),
                            reduced ? 100 : 150, QEasingCurve::InCubic);
  const std::uint64_t generation = generation_;
  // The card is the connection's context, so the queued call is dropped if the card is destroyed
  // first and the captured pointer is not used after that.
  QObject::connect(group, &QAbstractAnimation::finished, card,
                   [this, card, generation] { finishDismissal(card, generation); },
                   Qt::QueuedConnection);
  group->start();
}

void ToastHUD::finishDismissal(ToastCard* card, std::uint64_t generation) {
  card->hide();
  // After a replacement panel_ already points to the newer card, which must stay.
  if (panel_ == card) panel_ = nullptr;
  card->deleteLater();
  // A newer notice took over meanwhile: its completions wait for its own dismissal.
  if (generation != generation_) return;
  runCompletions();
}

void ToastHUD::runCompletions() {
  // The queue is emptied before any handler runs, so a handler may call show: its completion goes
  // into the fresh list and waits for that notice, without disturbing this loop.
  auto handlers = std::exchange(completionHandlers_, {});
  for (auto& handler : handlers) handler();
  if (observer_) observer_();
}

}  // namespace quorvane
