#include "Quorvane/capture/freeze_capture_controller.h"

#include <unistd.h>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/capture/capture_canvas_view.h"
#include "Quorvane/capture/capture_toolbar.h"
#include "platform/x11/screen_grab.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x11_session.h"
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

x11::PixelArea nativeArea(const QScreen& screen) {
  const double dpr = screen.devicePixelRatio();
  const QRect g = screen.geometry();
  return {int(std::lround(g.x() * dpr)), int(std::lround(g.y() * dpr)),
          int(std::lround(g.width() * dpr)), int(std::lround(g.height() * dpr))};
}

QImage toImage(const x11::ScreenGrab& grab, double dpr) {
  // The reply's buffer becomes the image's own, without a copy.
  auto* owner = new std::shared_ptr<void>(grab.owner);
  QImage image(grab.pixels, grab.width, grab.height, grab.bytesPerLine, QImage::Format_RGB32,
               [](void* p) { delete static_cast<std::shared_ptr<void>*>(p); }, owner);
  image.setDevicePixelRatio(dpr);
  return image;
}

// Other clients' windows, through a connection of the window layer's own, kept for the process.
x11::WindowSystem* windowSystem() {
  static const std::unique_ptr<x11::WindowSystem> system = x11::connectWindowSystem();
  return system.get();
}

bool offeredForClick(const x11::WindowInfo& w, double dpr) {
  using T = x11::WindowType;
  // Docks, desktops, menus and the like are no click targets; neither are our own windows.
  if (w.type != T::normal && w.type != T::dialog && w.type != T::utility) return false;
  if (w.minimized || !w.onCurrentDesktop || w.pid == std::uint32_t(::getpid())) return false;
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

CaptureOverlayPanel::CaptureOverlayPanel(QScreen* screen, QImage snapshot, CaptureLaunchMode mode,
                                         const std::vector<QRectF>& windowRects)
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
      [](CaptureOutcome outcome) { FreezeCaptureController::shared().finishCapture(std::move(outcome)); });
  canvas->setGeometry(rect());
  canvas->onKeyDown = [](const QKeyEvent& event) { FreezeCaptureController::shared().routeKeyDown(event); };
}

FreezeCaptureController& FreezeCaptureController::shared() {
  static FreezeCaptureController instance;
  return instance;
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
                                           std::function<void(CaptureOutcome)> completion) {
  if (!panels.empty()) finishCapture({CaptureOutcome::Cancelled{}});
  appLogger().info("Screen capture ({}) starting", Public(rawValue(mode)));
  if (!screenCapturePermitted()) {
    ToastHUD::shared().show(localized("需要屏幕录制权限", "Screen Recording Permission Needed"),
                            localized("屏幕截图需要 X11 会话。请在登录时选择 X11 会话，然后重新打开 Quorvane。",
                                      "Screen capture needs an X11 session. Log in to an X11 session and "
                                      "relaunch Quorvane."),
                            "rectangle.dashed.badge.record", systemColor(SystemColor::orange), 2.8);
    if (completion) completion({CaptureOutcome::Cancelled{}});
    return;
  }
  activeMode = mode;
  onComplete_ = std::move(completion);
  const QList<QScreen*> list = QGuiApplication::screens();
  const std::vector<QScreen*> screens(list.begin(), list.end());
  std::vector<x11::PixelArea> areas;
  for (QScreen* s : screens) areas.push_back(nativeArea(*s));
  // Every display is read before any overlay maps, so no overlay is ever in a snapshot.
  auto grabs = x11::grabRootAreas(x11Connection(), areas);
  std::vector<QImage> images;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (grabs[i]) {
      images.push_back(toImage(*grabs[i], screens[i]->devicePixelRatio()));
    } else {
      appLogger().error("Display {} could not be read", Public(std::to_string(i)));
      images.emplace_back();
    }
  }
  presentOverlays(screens, std::move(images), mode);
}

void FreezeCaptureController::presentOverlays(const std::vector<QScreen*>& screens,
                                              std::vector<QImage> images, CaptureLaunchMode mode) {
  xcb_connection_t* connection = x11Connection();
  x11::WindowSystem* system = windowSystem();
  const double dpr = screens.empty() ? 1.0 : screens.front()->devicePixelRatio();
  const std::vector<QRectF> windowRects = windowRectsForCapture(system, dpr);
  std::vector<CaptureOverlayPanel*> built;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (images[i].isNull()) continue;
    built.push_back(new CaptureOverlayPanel(screens[i], std::move(images[i]), mode, windowRects));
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
  for (CaptureOverlayPanel* panel : built) {
    if (panel != key) panel->show();
  }
  key->show();
  key->raise();
  key->activateWindow();
  key->canvas->setFocus(Qt::OtherFocusReason);
  // The keyboard grab stands in for key monitors: shortcuts of other programs go quiet while
  // the capture runs. Refused grabs end the capture; an overlay nobody can leave is worse.
  if (auto grabbed = x11::grabInput(connection, xcb_window_t(key->winId())); !grabbed) {
    appLogger().error("The capture could not take the {}",
                      Public(grabbed.error() == x11::InputGrabError::keyboardRefused ? "keyboard" : "pointer"));
    failCapture(true);
    return;
  }
  inputGrabbed_ = true;
}

void FreezeCaptureController::failCapture(bool showNotice) {
  finishCapture({CaptureOutcome::Cancelled{}});
  if (showNotice) {
    ToastHUD::shared().show(localized("无法开始截图", "Could Not Start Capture"),
                            localized("另一个程序占用了键盘或鼠标，请稍后再试。",
                                      "Another program holds the keyboard or mouse. Try again in a moment."),
                            "rectangle.dashed.badge.record", systemColor(SystemColor::orange), 2.8);
  }
}

void FreezeCaptureController::routeKeyDown(const QKeyEvent& event) {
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
  if (!qGuiApp) return;
  QMetaObject::invokeMethod(
      qGuiApp,
      [] {
        for (const char* symbol : captureToolbarSymbols()) (void)symbolIcon(symbol);
      },
      Qt::QueuedConnection);
}

}  // namespace quorvane
