/*
 * Runs the translation overlay from opening to closing. Both public constructors only store their
 * source, text or image; show() places the window and then hands that source to the view model.
 * When the view model reports a height hint, resizeToContentHeight turns it into a new window
 * rectangle with the two pure functions near the top. Those work in y-up points while Qt's
 * geometry is y-down, so rectangles are flipped on the way in and again on the way out. Closing or
 * destroying cancels the view model's work.
 */
#include "Quorvane/textrecognition/translate_overlay_window_controller.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "Quorvane/ui/activation.h"
#include "Quorvane/ui/motion_curves.h"
#include "Quorvane/ui/reduce_motion.h"
#include "Quorvane/textrecognition/immersive_translate_view.h"
#include "Quorvane/textrecognition/immersive_translate_view_model.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

constexpr int kInitialWidth = 500;
constexpr int kInitialHeight = 280;

// Escape closes it, and its background moves it.
class EscClosableWindow final : public QWidget {
 public:
  EscClosableWindow() : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // The window system carries out the move. windowHandle() is null until the widget has a native
    // window, so it is checked first.
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
  }
};

PlacementRect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

double overlayContentHeight(double hint, double visibleHeight) {
  // The cap is applied last, so it beats the minimum: with 301 points visible it is 204, and a
  // hint of 100 gives 204, not 220.
  return std::min(std::max(hint, 220.0), std::floor(0.68 * visibleHeight));
}

std::optional<PlacementRect> resizedOverlayFrame(const PlacementRect& frame, double decorationHeight,
                                                 double hint, const PlacementRect& visible) {
  const double height = overlayContentHeight(hint, visible.height) + decorationHeight;
  if (std::abs(height - frame.height) <= 12) return std::nullopt;
  // In y-up points maxY() is the top edge, so a taller window grows downwards. Frame y 100, height
  // 300, new height 430: y becomes -30, and with the visible frame starting at 0 the last clamp
  // lifts it to 12, which moves the top from 400 to 442.
  double y = frame.maxY() - height;
  y = std::min(y, visible.maxY() - height - 12);
  y = std::max(y, visible.minY() + 12);
  return PlacementRect{roundToPoint(frame.x), roundToPoint(y), frame.width, roundToPoint(height)};
}

TranslateOverlayWindowController::TranslateOverlayWindowController(AskAIHandler onAskAI,
                                                                   CloseHandler onClose)
    : FeatureWindowController(new EscClosableWindow, std::move(onClose)),
      onAskAI_(std::move(onAskAI)) {
  viewModel_ = new ImmersiveTranslateViewModel(ImmersiveTranslateViewModel::defaultServices(), this);
  QWidget* w = window();
  w->setWindowTitle(QString::fromStdString(localized("沉浸式双语翻译", "Immersive Translation")));
  w->setMinimumSize(400, 220);
  w->resize(kInitialWidth, kInitialHeight);

  // The callbacks below hold this guarded pointer, so one that runs after the controller is gone
  // does nothing.
  QPointer<TranslateOverlayWindowController> self(this);
  viewModel_->onContentHeightHint = [self](double hint) {
    if (self) self->resizeToContentHeight(hint);
  };
  // Stays empty without a handler, and the view is given the empty function. Otherwise the text is
  // gathered when the callback runs, so it holds the lines of that moment.
  std::function<void()> askAI;
  if (onAskAI_) {
    askAI = [self] {
      if (!self) return;
      std::string text;
      const auto& lines = self->viewModel_->lines();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i].original;
      }
      self->onAskAI_(text);
    };
  }
  view_ = new ImmersiveTranslateView(*viewModel_, std::move(askAI), [self] {
    if (self) self->close();
  }, w);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

TranslateOverlayWindowController::TranslateOverlayWindowController(std::optional<std::string> text,
                                                                   AskAIHandler onAskAI,
                                                                   CloseHandler onClose)
    : TranslateOverlayWindowController(std::move(onAskAI), std::move(onClose)) {
  sourceText_ = std::move(text);
}

TranslateOverlayWindowController::TranslateOverlayWindowController(QImage image, QRectF anchorRect,
                                                                   AskAIHandler onAskAI,
                                                                   CloseHandler onClose)
    : TranslateOverlayWindowController(std::move(onAskAI), std::move(onClose)) {
  sourceImage_ = std::move(image);
  anchor_ = anchorRect;
}

// The view model is a child of the controller, so QObject's destructor deletes it only after this
// body has run.
TranslateOverlayWindowController::~TranslateOverlayWindowController() {
  viewModel_->cancel();
  // The view refers to the view model; it goes first.
  delete window();
}

void TranslateOverlayWindowController::show() {
  QWidget& w = *window();
  setActivationPolicy(ActivationPolicy::regular);
  if (anchor_) {
    positionNear(w, *anchor_);
  } else {
    centerOnMouseScreen(w);
  }
  activateWindow(w);
  if (sourceImage_) {
    // Moved out and reset, so the image serves one recognition; a later show() would open the
    // input field. A stored text stays and would be translated again.
    QImage image = std::move(*sourceImage_);
    sourceImage_.reset();
    viewModel_->recognizeAndTranslate(image);
  } else if (sourceText_ && !sourceText_->empty()) {
    viewModel_->translate(*sourceText_);
  } else {
    viewModel_->showInputMode();
  }
}

void TranslateOverlayWindowController::windowWillClose() {
  viewModel_->cancel();
  sourceImage_.reset();
}

void TranslateOverlayWindowController::resizeToContentHeight(double hint) {
  QWidget* w = window();
  if (!w) return;
  const QScreen* screen = w->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const double bottom = primaryScreenBottom();
  const PlacementRect visible = screen ? flipVertically(fromQt(screen->availableGeometry()), bottom)
                                       : PlacementRect{0, 0, 1280, 800};
  const QRect frameGeometry = w->frameGeometry();
  const QRect contentGeometry = w->geometry();
  // What the title bar and borders add: a frame 310 high around content 280 high gives 30.
  const double decoration = frameGeometry.height() - contentGeometry.height();
  const auto frame = resizedOverlayFrame(flipVertically(fromQt(frameGeometry), bottom), decoration,
                                         hint, visible);
  if (!frame) return;
  // Back to Qt's y-down content rectangle.
  const PlacementRect target = flipVertically(*frame, bottom);
  // The target is the whole frame, but setGeometry() takes the content, so the title bar's offset
  // is added to y and the decoration taken off the height.
  const QRect content(contentGeometry.x(),
                      int(target.y) + (contentGeometry.y() - frameGeometry.y()),
                      contentGeometry.width(), int(target.height - decoration));
  if (reduceMotion() || !w->isVisible()) {
    w->setGeometry(content);
    return;
  }
  const MotionCurve curve = contentCurve(false);
  auto* animation = new QPropertyAnimation(w, "geometry", w);
  animation->setDuration(curve.durationMs);
  animation->setEasingCurve(curve.easing);
  animation->setEndValue(content);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace quorvane
