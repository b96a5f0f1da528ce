/*
 * Shows a captured image in a frameless, always-on-top window that the user can drag, zoom, fade
 * and close. Wheel, keys and menu lead to the same few operations: zoom, opacity and reset store
 * the new value, apply it to the window and flash it in a small label, while copy, save and the
 * other image actions go out through onAction. Each zoom computes the size afresh from the base
 * size, so rounding does not build up in it. Closing hides the window, drops the image and tells
 * the owner through onClosed; the panel does not delete itself.
 */
#include "Quorvane/capture/pinned_image_panel.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <algorithm>
#include <cmath>

#include "Quorvane/capture/capture_accent.h"
#include "Quorvane/capture/capture_fonts.h"
#include "platform/x11/screen_grab.h"
#include "platform/x11/x11_connection.h"
#include "shared/localization.h"
#include "shared/preferences_store.h"

namespace quorvane {
namespace {

constexpr double kMinSide = 40;
constexpr double kZoomStep = 1.06;

QString qs(const std::string& s) { return QString::fromStdString(s); }

xcb_connection_t* x11Connection() {
  x11::Connection* connection = x11::Connection::qt();
  return connection ? connection->raw() : nullptr;
}

}  // namespace

// Raising each side to at least 1 keeps the divisions finite for an empty capture. A 100 × 20
// capture grows by max(1, 0.4, 2) = 2 to 200 × 40.
QSizeF pinnedBaseSize(QSizeF captured) {
  const double w = std::max(captured.width(), 1.0), h = std::max(captured.height(), 1.0);
  const double grow = std::max({1.0, kMinSide / w, kMinSide / h});
  return {w * grow, h * grow};
}

// Only the sign of delta counts, not its size. Both bounds follow the longer side, which stays
// between 64 and 2600 points unless the fixed limits 0.18 and 4 are tighter: an 800 × 600 base
// gets max(0.08, 0.18) = 0.18 and min(3.25, 4) = 3.25.
double pinnedZoomScale(double current, double delta, QSizeF base) {
  const double longest = std::max(base.width(), base.height());
  const double lower = std::max(64 / longest, 0.18);
  const double upper = std::min(2600 / longest, 4.0);
  const double scale = delta > 0 ? current * kZoomStep : current / kZoomStep;
  return std::max(lower, std::min(scale, upper));
}

QRect pinnedFrame(const QRect& current, QSizeF base, double scale) {
  const double w = std::round(base.width() * scale), h = std::round(base.height() * scale);
  // Taken through QRectF because QRect::center() works in whole numbers and is half a point off
  // for even sizes, which would make the panel creep with repeated zooming.
  const QPointF centre = QRectF(current).center();
  return QRect(int(std::round(centre.x() - w / 2)), int(std::round(centre.y() - h / 2)), int(w), int(h));
}

// The floor of 0.2 keeps the panel visible enough to be found again.
double clampedPinnedOpacity(double value) { return std::max(std::min(value, 1.0), 0.2); }

PinnedImagePanel::PinnedImagePanel(QImage image, QRectF frame,
                                   std::function<void(PinMenuAction, QImage)> onAction,
                                   std::function<void(PinnedImagePanel*)> onClosed)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      image_(std::move(image)),
      baseSize_(pinnedBaseSize(frame.size())),
      onAction_(std::move(onAction)),
      onClosed_(std::move(onClosed)) {
  setObjectName(QStringLiteral("PinnedImagePanel"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Lets the corners that paintEvent leaves unpainted show what lies behind the window.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QStringLiteral("Quorvane"));
  setGeometry(frame.toAlignedRect());

  hudContainer_ = new QWidget(this);
  hudContainer_->setObjectName(QStringLiteral("PinnedHUD"));
  hudContainer_->setAttribute(Qt::WA_StyledBackground);
  hudContainer_->setStyleSheet(QStringLiteral("#PinnedHUD { background: rgba(0,0,0,0.76); border-radius: 10px; }"));
  auto* layout = new QHBoxLayout(hudContainer_);
  layout->setContentsMargins(9, 4, 9, 4);
  hudLabel_ = new QLabel(hudContainer_);
  // 11 points on the display, as the capture's own labels are sized.
  hudLabel_->setFont(captureFont(11, QFont::DemiBold, CaptureFontFamily::monospaced, hudLabel_));
  hudLabel_->setStyleSheet(QStringLiteral("color: white;"));
  layout->addWidget(hudLabel_);
  // A child widget has no window opacity of its own, so the label fades through this effect. The
  // hide timer and showHUD cast graphicsEffect() back to this type, so another kind of effect must
  // not be installed here.
  auto* effect = new QGraphicsOpacityEffect(hudContainer_);
  effect->setOpacity(0);
  hudContainer_->setGraphicsEffect(effect);
  hudContainer_->hide();

  hudHideTimer_.setSingleShot(true);
  connect(&hudHideTimer_, &QTimer::timeout, this, [this] {
    auto* fx = static_cast<QGraphicsOpacityEffect*>(hudContainer_->graphicsEffect());
    auto* fade = new QPropertyAnimation(fx, "opacity", hudContainer_);
    fade->setDuration(250);
    fade->setEndValue(0.0);
    // An animation stopped before its end emits no finished signal, so showHUD can interrupt this
    // fade without the label being hidden afterwards.
    connect(fade, &QPropertyAnimation::finished, hudContainer_, &QWidget::hide);
    hudAnimation_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

PinnedImagePanel::~PinnedImagePanel() = default;

void PinnedImagePanel::present() {
  // winId() creates the native window if there is none yet, so the X11 calls made before show()
  // have a window to work on.
  const auto window = xcb_window_t(winId());
  // Shown on every desktop: a pinned image stays where the user put it while they switch. A
  // floating panel, not an application window: out of the taskbar, the pager and Alt+Tab.
  x11::setOnAllDesktops(x11Connection(), window);
  x11::setSkipTaskbarAndPager(x11Connection(), window, false);
  show();
  raise();
  x11::setSkipTaskbarAndPager(x11Connection(), window, true);
}

QString PinnedImagePanel::hudText() const { return hudLabel_->text(); }
bool PinnedImagePanel::hudVisible() const { return hudContainer_->isVisible(); }

// Restarts the whole cycle: fade in over 120 ms, stay until 900 ms after this call, then let the
// timer fade it out over 250 ms. Quick repeated calls push the timer back, so the label stays up
// during a series of wheel steps.
void PinnedImagePanel::showHUD(const QString& text) {
  hudHideTimer_.stop();
  // DeleteWhenStopped frees an animation that has ended and the QPointer then reads null. A
  // fade-out left running would work against the new fade and hide the label at its end.
  if (hudAnimation_) hudAnimation_->stop();
  hudLabel_->setText(text);
  // Must come before the move, which uses the new width to keep the label 8 points from the right
  // edge.
  hudContainer_->adjustSize();
  hudContainer_->move(width() - hudContainer_->width() - 8, 8);
  hudContainer_->show();
  hudContainer_->raise();
  auto* fx = static_cast<QGraphicsOpacityEffect*>(hudContainer_->graphicsEffect());
  auto* fade = new QPropertyAnimation(fx, "opacity", hudContainer_);
  fade->setDuration(120);
  // With no start value the fade begins at the present opacity, so a half-faded label brightens
  // without a jump.
  fade->setEndValue(1.0);
  hudAnimation_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
  hudHideTimer_.start(900);
}

void PinnedImagePanel::zoomPinnedImage(double delta) {
  currentScale_ = pinnedZoomScale(currentScale_, delta, baseSize_);
  // The geometry is set before showHUD, which places the label by the panel's current width.
  setGeometry(pinnedFrame(geometry(), baseSize_, currentScale_));
  update();
  showHUD(QString::number(std::lround(currentScale_ * 100)) + "%");
}

void PinnedImagePanel::setPinnedOpacity(double value) {
  // Storing the clamped value means steps beyond a limit do not pile up, and the first step back
  // takes effect at once.
  currentOpacity_ = clampedPinnedOpacity(value);
  setWindowOpacity(currentOpacity_);
  showHUD(qs(localized("透明度 ", "Opacity ")) + QString::number(std::lround(currentOpacity_ * 100)) + "%");
}

void PinnedImagePanel::resetPinnedImage() {
  currentScale_ = 1;
  currentOpacity_ = 1;
  setWindowOpacity(1);
  // Goes back to the base size around the panel's present centre, not to the place of capture.
  setGeometry(pinnedFrame(geometry(), baseSize_, 1));
  update();
  showHUD(QStringLiteral("100%"));
}

// closed_ is set first, so a second close, even one made from inside onClosed_, does nothing. The
// image is released here rather than with the panel, which is why act, paintEvent and the key
// handler test for a null image.
void PinnedImagePanel::closePinnedImage() {
  if (closed_) return;
  closed_ = true;
  hide();
  image_ = QImage();
  hudHideTimer_.stop();
  if (onClosed_) onClosed_(this);
}

void PinnedImagePanel::act(PinMenuAction action) {
  // QImage shares its pixels between copies, so passing it by value does not duplicate them.
  if (!image_.isNull() && onAction_) onAction_(action, image_);
}

void PinnedImagePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 6, 6);
  painter.setClipPath(clip);
  if (!image_.isNull()) painter.drawImage(QRectF(rect()), image_);
  painter.setClipping(false);
  // The desktop's accent, as the capture's selection.
  painter.setPen(QPen(withAlpha(captureAccentColor(), 0.72), 1.5));
  // Inset by half the 1.5 pen width, so the whole stroke falls inside the window.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
}

void PinnedImagePanel::mousePressEvent(QMouseEvent* event) {
  // The offset of the grab from the window's top left corner. Subtracting it from later global
  // positions keeps the same point of the image under the mouse; local positions would shift as
  // the window moves.
  if (event->button() == Qt::LeftButton) pressPoint_ = event->globalPosition() - QPointF(pos());
}

void PinnedImagePanel::mouseMoveEvent(QMouseEvent* event) {
  // The panel follows the mouse itself: no window-manager move mode, which would swallow Esc
  // after a plain click.
  if (!pressPoint_ || !(event->buttons() & Qt::LeftButton)) return;
  move((event->globalPosition() - *pressPoint_).toPoint());
}

void PinnedImagePanel::mouseReleaseEvent(QMouseEvent*) { pressPoint_.reset(); }

void PinnedImagePanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) closePinnedImage();
}

void PinnedImagePanel::wheelEvent(QWheelEvent* event) {
  const bool option = event->modifiers() & Qt::AltModifier;
  // Qt turns Alt+wheel into a horizontal scroll; it is still the vertical wheel.
  const QPoint angle = event->angleDelta();
  // angleDelta reports 120 for one notch of a common wheel. An Alt+wheel notch arriving as (120,
  // 0) takes x and gives 1.0, which raises the opacity by 0.05.
  const double delta = (option && angle.y() == 0 ? angle.x() : angle.y()) / 120.0;
  // Movements of up to 0.2 notch, 24 units, are dropped and not added up.
  if (std::abs(delta) <= 0.2) return;
  if (option) setPinnedOpacity(currentOpacity_ + (delta > 0 ? 0.05 : -0.05));
  else zoomPinnedImage(delta);
  event->accept();
}

void PinnedImagePanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return closePinnedImage();
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_C && !image_.isNull()) {
      act(PinMenuAction::copy);
      showHUD(qs(localized("已复制", "Copied")));
      return;
    }
    if (event->key() == Qt::Key_S && !image_.isNull()) return act(PinMenuAction::savePNG);
  }
  // Stands outside the Ctrl block, so 0 resets with or without Ctrl.
  if (event->key() == Qt::Key_0) return resetPinnedImage();
  QWidget::keyPressEvent(event);
}

void PinnedImagePanel::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QPointer<PinnedImagePanel> self(this);
  // Titles are shown as they are: an "&" is no mnemonic ("Reset 100% Size & Opacity").
  const auto title = [](const std::string& text) { return qs(text).replace(u'&', QStringLiteral("&&")); };
  auto item = [&](const std::string& text, std::function<void()> f) {
    menu.addAction(title(text), this, [self, f] {
      if (self) f();
    });
  };
  item(localized("复制图片 (Ctrl+C)", "Copy Image (Ctrl+C)"), [this] { act(PinMenuAction::copy); });
  item(localized("保存为 PNG… (Ctrl+S)", "Save as PNG… (Ctrl+S)"), [this] { act(PinMenuAction::savePNG); });
  item(localized("重置 100% 尺寸与透明度 (0)", "Reset 100% Size & Opacity (0)"), [this] { resetPinnedImage(); });
  QMenu* opacity = menu.addMenu(title(localized("透明度（Alt + 滚轮微调）", "Opacity (Alt + Scroll)")));
  for (int tag : {100, 80, 60, 40}) {
    opacity->addAction(QString::number(tag) + "%", this, [self, tag] {
      if (self) self->setPinnedOpacity(tag / 100.0);
    });
  }
  menu.addSeparator();
  item(localized("离线识别文字 (OCR)", "Offline OCR"), [this] { act(PinMenuAction::ocr); });
  item(localized("沉浸式双语翻译", "Immersive Translate"), [this] { act(PinMenuAction::translate); });
  // Read each time the menu opens, so a changed setting shows without pinning the image again.
  if (PreferencesStore::shared().load().ai.enabled) {
    item(localized("AI 解释截图", "AI Explain"), [this] { act(PinMenuAction::aiExplain); });
  }
  menu.addSeparator();
  item(localized("关闭贴图 (Esc)", "Close Pin (Esc)"), [this] { closePinnedImage(); });
  // exec() returns only once the menu has closed, which lets the menu live on the stack.
  menu.exec(event->globalPos());
}

}  // namespace quorvane
