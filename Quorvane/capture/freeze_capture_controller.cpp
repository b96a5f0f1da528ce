#include "Quorvane/capture/freeze_capture_controller.h"

#include <unistd.h>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThreadPool>
#include <cmath>
#include <thread>

#include "Quorvane/capture/capture_canvas_view.h"
#include "Quorvane/capture/capture_toolbar.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/ui/toast_hud.h"
#include "platform/x11/screen_grab.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_session.h"
#include "platform/x11/x11_windows.h"
#include "shared/app_logger.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

xcb_connection_t* x11Connection() {
  x11::Connection* connection = x11::Connection::qt();
  return connection ? connection->raw() : nullptr;
}

// Other clients' screens can be read in any X11 session; without a window manager only
// click-to-window is missing.
bool screenCapturePermitted() {
  const x11::SessionProblem problem = x11::sessionState(x11::Connection::qt()).problem;
  return problem == x11::SessionProblem::none || problem == x11::SessionProblem::noWindowManager;
}

CaptureDisplay displayOf(const QScreen& screen, std::size_t index) {
  const double dpr = screen.devicePixelRatio();
  const QRect g = screen.geometry();
  return {index, int(std::lround(g.x() * dpr)), int(std::lround(g.y() * dpr)), int(std::lround(g.width() * dpr)),
          int(std::lround(g.height() * dpr)), dpr};
}

// Made once for the process (by whichever caller comes first); reads run in parallel.
const x11::ScreenReader& serverReader() {
  static const x11::ScreenReader reader(x11Connection());
  return reader;
}

// The X server's pixels of a display, read through shared memory where it can.
std::expected<QImage, DisplayReadFailure> readFromServer(const CaptureDisplay& display) {
  auto grab = serverReader().read({display.x, display.y, display.width, display.height});
  if (!grab) {
    return std::unexpected(grab.error() == x11::ScreenGrabError::unsupportedFormat
                               ? DisplayReadFailure::unsupportedFormat
                               : DisplayReadFailure::unreadable);
  }
  // The grab's buffer becomes the image's own, without a copy.
  auto* owner = new std::shared_ptr<void>(grab->owner);
  QImage image(grab->pixels, grab->width, grab->height, grab->bytesPerLine, QImage::Format_RGB32,
               [](void* p) { delete static_cast<std::shared_ptr<void>*>(p); }, owner);
  image.setDevicePixelRatio(display.devicePixelRatio);
  return image;
}

// Other clients' windows, through a connection of the window layer's own, kept for the process.
x11::WindowSystem* windowSystem() {
  static const std::unique_ptr<x11::WindowSystem> system = x11::connectWindowSystem();
  return system.get();
}

bool offeredForClick(const x11::WindowInfo& w, double dpr) {
  using T = x11::WindowType;
  // Ordinary windows, ours among them (an OCR window, the preferences); floating panels (pinned
  // images among them), docks and menus are no click targets. The overlays bypass the window
  // manager, so they are never in its list.
  if (w.type != T::normal && w.type != T::dialog) return false;
  if (w.minimized || !w.onCurrentDesktop) return false;
  return w.frame.width >= 60 * dpr && w.frame.height >= 40 * dpr;
}

std::vector<QRectF> windowRectsForCapture(x11::WindowSystem* system, double dpr) {
  std::vector<QRectF> rects;
  if (!system) return rects;
  for (const x11::WindowInfo& w : system->windows()) {
    if (!offeredForClick(w, dpr)) continue;
    rects.emplace_back(w.frame.x / dpr, w.frame.y / dpr, w.frame.width / dpr, w.frame.height / dpr);
  }
  return rects;
}

}  // namespace

CaptureOverlayPanel::CaptureOverlayPanel(QScreen* screen, QImage snapshot, CanvasBackdrop backdrop,
                                         CaptureLaunchMode mode, const std::vector<QRectF>& windowRects)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setObjectName(QStringLiteral("CaptureOverlayPanel"));
  setScreen(screen);
  const QRect frame = screen->geometry();
  setGeometry(frame);
  QPointer<CaptureOverlayPanel> self(this);
  canvas = new CaptureCanvasView(
      this, QRectF(frame), std::move(snapshot), mode, windowRects,
      [self] {
        if (self) self->activateWindow();
      },
      [](CaptureOutcome outcome) { FreezeCaptureController::shared().finishCapture(std::move(outcome)); },
      std::move(backdrop));
  canvas->setGeometry(rect());
  canvas->onKeyDown = [](const QKeyEvent& event) { FreezeCaptureController::shared().routeKeyDown(event); };
}

CaptureNoticeText captureNoticeText(CaptureNotice notice) {
  // Each fits the notice's one line: a longer one would be cut in its middle.
  switch (notice) {
    case CaptureNotice::noX11Session:
      return {localized("需要屏幕录制权限", "Screen Recording Permission Needed"),
              localized("请登录 X11 会话，然后重新打开 Quorvane。", "Log in to an X11 session, then relaunch Quorvane.")};
    case CaptureNotice::inputHeld:
      return {localized("无法开始截图", "Could Not Start Capture"),
              localized("其他程序占用着键盘或鼠标。", "Another program holds the keyboard or mouse.")};
    case CaptureNotice::unsupportedDisplay:
      return {localized("无法开始截图", "Could Not Start Capture"),
              localized("无法读取此显示器的颜色格式。", "This display's colour format can't be read.")};
  }
  return {};
}

FreezeCaptureController::FreezeCaptureController() : reader_(readFromServer) {}

void FreezeCaptureController::setDisplayReader(DisplayReader reader) {
  reader_ = reader ? std::move(reader) : DisplayReader(readFromServer);
}

FreezeCaptureController& FreezeCaptureController::shared() {
  static FreezeCaptureController instance;
  return instance;
}

QTimer* FreezeCaptureController::timer(QPointer<QTimer>& slot) {
  if (!slot) {
    slot = new QTimer(qApp);
    slot->setSingleShot(true);
  }
  return slot;
}

std::vector<CaptureCanvasView*> FreezeCaptureController::canvases() const {
  std::vector<CaptureCanvasView*> result;
  for (QWidget* w : panels) {
    if (auto* panel = dynamic_cast<CaptureOverlayPanel*>(w); panel && panel->canvas) {
      result.push_back(panel->canvas);
    }
  }
  return result;
}

void FreezeCaptureController::startCapture(CaptureLaunchMode mode,
                                           std::function<void(CaptureOutcome)> completion,
                                           CaptureTrigger trigger) {
  if (isActive()) finishCapture({CaptureOutcome::Cancelled{}});
  appLogger().info("Screen capture ({}) starting", Public(rawValue(mode)));
  if (!screenCapturePermitted()) {
    const CaptureNoticeText text = captureNoticeText(CaptureNotice::noX11Session);
    ToastHUD::shared().show(text.title, text.subtitle, "rectangle.dashed.badge.record",
                            systemColor(SystemColor::orange), 2.8);
    if (completion) completion({CaptureOutcome::Cancelled{}});
    return;
  }
  activeMode = mode;
  onComplete_ = std::move(completion);
  trigger_ = trigger;
  requestedAt_ = menuLastSeen_ = Clock::now();
  menuSeen_ = false;
  if (trigger == CaptureTrigger::direct) return freezeDisplays();
  waiting_ = true;
  waitForMenus();
}

void FreezeCaptureController::waitForMenus() {
  // A menu that started the capture closes as it asks; the picture waits until it is gone, with
  // a compositing manager until its fade is over, without one until the windows below it have
  // painted again. Never longer than the whole wait allows: a menu that stays is frozen with
  // the rest.
  const auto now = Clock::now();
  const bool menu = x11::menuOnScreen(x11Connection());
  if (menu) {
    menuSeen_ = true;
    menuLastSeen_ = now;
  }
  Clock::duration settle{0};
  if (menuSeen_ || trigger_ == CaptureTrigger::menu) {
    settle = x11::compositingManagerRuns(x11Connection()) ? Clock::duration(patience.fade)
                                                         : Clock::duration(patience.exposed);
  }
  const auto ready = menu ? Clock::time_point::max() : menuLastSeen_ + settle;
  const auto limit = requestedAt_ + patience.menu;
  const auto until = std::min(ready, limit);
  if (now >= until) {
    waiting_ = false;
    return freezeDisplays();
  }
  QTimer* t = timer(menuTimer_);
  t->disconnect();
  QObject::connect(t, &QTimer::timeout, t, [this] { waitForMenus(); });
  const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
  t->start(int(std::clamp<std::int64_t>(step.count(), 1, 15)));
}

void FreezeCaptureController::freezeDisplays() {
  const QList<QScreen*> list = QGuiApplication::screens();
  const std::vector<QScreen*> screens(list.begin(), list.end());
  std::vector<CaptureDisplay> displays;
  std::vector<QSizeF> sizes;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    displays.push_back(displayOf(*screens[i], i));
    sizes.push_back(screens[i]->geometry().size());
  }
  // Every display is read, and its backdrop made, before any overlay maps, so no overlay is ever
  // in a snapshot and the first paint only copies pixels; all displays at once.
  std::vector<std::expected<QImage, DisplayReadFailure>> images(
      screens.size(), std::unexpected(DisplayReadFailure::unreadable));
  std::vector<CanvasBackdrop> backdrops(screens.size());
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < screens.size(); ++i) {
      workers.emplace_back([&, i] {
        images[i] = reader_(displays[i]);
        if (images[i] && !images[i]->isNull()) {
          backdrops[i] = CanvasBackdrop(*images[i], sizes[i], displays[i].devicePixelRatio);
        }
      });
    }
  }
  std::vector<QImage> snapshots;
  bool unsupported = false;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (images[i]) {
      snapshots.push_back(std::move(*images[i]));
      continue;
    }
    unsupported = unsupported || images[i].error() == DisplayReadFailure::unsupportedFormat;
    appLogger().error("Display {} could not be read", Public(std::to_string(i)));
    snapshots.emplace_back();
  }
  const bool any = std::any_of(snapshots.begin(), snapshots.end(), [](const QImage& i) { return !i.isNull(); });
  if (!any && unsupported) {
    return endWithNotice(CaptureNotice::unsupportedDisplay);
  }
  presentOverlays(screens, std::move(snapshots), std::move(backdrops), activeMode);
}

void FreezeCaptureController::presentOverlays(const std::vector<QScreen*>& screens, std::vector<QImage> images,
                                              std::vector<CanvasBackdrop> backdrops, CaptureLaunchMode mode) {
  x11::WindowSystem* system = windowSystem();
  const double dpr = screens.empty() ? 1.0 : screens.front()->devicePixelRatio();
  const std::vector<QRectF> windowRects = windowRectsForCapture(system, dpr);
  std::vector<CaptureOverlayPanel*> built;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (images[i].isNull()) continue;
    built.push_back(new CaptureOverlayPanel(screens[i], std::move(images[i]), std::move(backdrops[i]), mode,
                                            windowRects));
  }
  if (built.empty()) {
    if (auto done = std::exchange(onComplete_, nullptr)) done({CaptureOutcome::Cancelled{}});
    return;
  }
  // The window to give the focus back to, unless it is one of ours.
  previousWindow_ = 0;
  if (auto active = system ? system->activeWindow() : std::nullopt) {
    auto info = system->window(*active);
    if (info && info->pid != std::uint32_t(::getpid())) previousWindow_ = *active;
  }
  panels.assign(built.begin(), built.end());
  CaptureOverlayPanel* key = built.front();
  const QPoint mouse = QCursor::pos();
  for (CaptureOverlayPanel* panel : built) {
    if (panel->geometry().contains(mouse)) {
      key = panel;
      break;
    }
  }
  // Nothing acts on the canvases until the capture holds the keyboard and pointer.
  for (CaptureOverlayPanel* panel : built) panel->canvas->setInputEnabled(false);
  for (CaptureOverlayPanel* panel : built) {
    if (panel != key) panel->show();
  }
  key->show();
  key->raise();
  key->activateWindow();
  key->canvas->setFocus(Qt::OtherFocusReason);
  keyPanel_ = key;
  if (onOverlayShown) onOverlayShown();
  grabDeadline_ = Clock::now() + patience.grabGiveUp;
  tryGrabInput();
}

void FreezeCaptureController::tryGrabInput() {
  if (panels.empty() || inputGrabbed_) return;
  QWidget* key = keyPanel_ ? keyPanel_.data() : panels.front();
  // The keyboard grab stands in for key monitors: shortcuts of other programs go quiet while
  // the capture runs. Another program may hold the keyboard or pointer for a while (an open
  // menu): the frozen screen stays up and the grab is tried again until it lets go.
  auto grabbed = x11::grabInput(x11Connection(), xcb_window_t(key->winId()));
  if (grabbed) {
    appLogger().info("The capture holds the keyboard and pointer");
    inputGrabbed_ = true;
    for (CaptureCanvasView* c : canvases()) c->setInputEnabled(true);
    return;
  }
  const char* what = grabbed.error() == x11::InputGrabError::keyboardRefused ? "keyboard" : "pointer";
  if (Clock::now() >= grabDeadline_) {
    appLogger().error("The capture could not take the {}", Public(what));
    return endWithNotice(CaptureNotice::inputHeld);
  }
  QTimer* t = timer(grabTimer_);
  if (!t->isActive()) {
    t->disconnect();
    QObject::connect(t, &QTimer::timeout, t, [this] { tryGrabInput(); });
    t->start(int(patience.grabRetry.count()));
  }
}

void FreezeCaptureController::endWithNotice(CaptureNotice notice) {
  if (panels.empty()) {
    if (auto done = std::exchange(onComplete_, nullptr)) done({CaptureOutcome::Cancelled{}});
  } else {
    finishCapture({CaptureOutcome::Cancelled{}});
  }
  const CaptureNoticeText text = captureNoticeText(notice);
  ToastHUD::shared().show(text.title, text.subtitle, "rectangle.dashed.badge.record",
                          systemColor(SystemColor::orange), 2.8);
}

void FreezeCaptureController::routeKeyDown(const QKeyEvent& event) {
  if (!inputGrabbed_) return;
  const auto all = canvases();
  // While a text field is open, keys belong to it; Esc closes every field and no more.
  bool fieldOpen = false;
  for (CaptureCanvasView* c : all) fieldOpen = fieldOpen || c->hasInlineTextField();
  if (fieldOpen) {
    if (event.key() == Qt::Key_Escape) {
      for (CaptureCanvasView* c : all) c->interaction().endInlineTextEditing(false);
    }
    return;
  }
  CaptureCanvasView* target = nullptr;
  for (CaptureCanvasView* c : all) {
    if (c->interaction().selectionRect) {
      target = c;
      break;
    }
  }
  if (!target) {
    const QPoint mouse = QCursor::pos();
    for (CaptureCanvasView* c : all) {
      if (c->window()->geometry().contains(mouse)) {
        target = c;
        break;
      }
    }
  }
  if (!target && !all.empty()) target = all.front();
  if (target) target->handleCanvasKey(event);
}

void FreezeCaptureController::finishCapture(CaptureOutcome outcome) {
  if (menuTimer_) menuTimer_->stop();
  if (grabTimer_) grabTimer_->stop();
  waiting_ = false;
  if (inputGrabbed_) {
    x11::releaseInput(x11Connection());
    inputGrabbed_ = false;
  }
  std::vector<QWidget*> taken = std::exchange(panels, {});
  for (QWidget* w : taken) {
    w->hide();
    if (auto* panel = dynamic_cast<CaptureOverlayPanel*>(w); panel && panel->canvas) {
      panel->canvas->onKeyDown = nullptr;
      panel->canvas->tearDown();
    }
    // Often reached from inside the panel's own event handler.
    w->deleteLater();
  }
  const std::uint32_t previous = std::exchange(previousWindow_, 0);
  const bool backToPrevious = std::holds_alternative<CaptureOutcome::Copy>(outcome.value) ||
                              std::holds_alternative<CaptureOutcome::Pin>(outcome.value) ||
                              std::holds_alternative<CaptureOutcome::Cancelled>(outcome.value);
  if (previous && backToPrevious) {
    if (x11::WindowSystem* system = windowSystem()) (void)system->activate(previous);
  }
  if (auto done = std::exchange(onComplete_, nullptr)) done(std::move(outcome));
}

void FreezeCaptureController::prewarmToolbarSymbols() {
  // Icons are GUI objects: the themed lookups run once on the GUI thread, ahead of any capture.
  // The memory the displays are read into is made then too, off that thread.
  if (!qGuiApp) return;
  QMetaObject::invokeMethod(
      qGuiApp,
      [] {
        for (const char* symbol : captureToolbarSymbols()) (void)symbolIcon(symbol);
        std::vector<x11::PixelArea> areas;
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (std::size_t i = 0; i < std::size_t(screens.size()); ++i) {
          const CaptureDisplay d = displayOf(*screens[qsizetype(i)], i);
          areas.push_back({d.x, d.y, d.width, d.height});
        }
        QThreadPool::globalInstance()->start([areas] { serverReader().prepare(areas); });
      },
      Qt::QueuedConnection);
}

}  // namespace quorvane
