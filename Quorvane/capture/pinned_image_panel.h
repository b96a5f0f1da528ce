#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "Quorvane/capture/pinned_image_action.h"

class QLabel;
class QPropertyAnimation;

namespace quorvane {

// The size at scale 1: the capture's own, grown evenly until both sides are at least 40 pt, so
// a small capture keeps its shape.
QSizeF pinnedBaseSize(QSizeF captured);
// The next scale after one wheel step (delta > 0 zooms in), within the bounds for `base`.
double pinnedZoomScale(double current, double delta, QSizeF base);
// `base` × `scale`, centred where `current` is centred, on whole points.
QRect pinnedFrame(const QRect& current, QSizeF base, double scale);
double clampedPinnedOpacity(double value);

// A capture pinned above the other windows on every desktop: drag to move, wheel to zoom,
// Alt+wheel for opacity, a menu for the rest.
class PinnedImagePanel final : public QWidget {
 public:
  using PinMenuAction = PinnedImageAction;

  // `frame`: where the capture was taken, Qt global coordinates. Not shown yet.
  PinnedImagePanel(QImage image, QRectF frame, std::function<void(PinMenuAction, QImage)> onAction,
                   std::function<void(PinnedImagePanel*)> onClosed);
  ~PinnedImagePanel() override;

  void zoomPinnedImage(double delta);
  void setPinnedOpacity(double value);
  void resetPinnedImage();
  void closePinnedImage();
  // Shows it on top, on every desktop, without taking the focus from the active window.
  void present();

  const QImage& image() const { return image_; }
  QSizeF baseSize() const { return baseSize_; }
  double currentScale() const { return currentScale_; }
  double currentOpacity() const { return currentOpacity_; }
  QString hudText() const;
  bool hudVisible() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void showHUD(const QString& text);
  void act(PinMenuAction action);

  QImage image_;
  QSizeF baseSize_;
  double currentScale_ = 1;
  double currentOpacity_ = 1;
  std::function<void(PinMenuAction, QImage)> onAction_;
  std::function<void(PinnedImagePanel*)> onClosed_;
  bool closed_ = false;
  std::optional<QPointF> pressPoint_;
  QWidget* hudContainer_ = nullptr;
  QLabel* hudLabel_ = nullptr;
  QPointer<QPropertyAnimation> hudAnimation_;
  QTimer hudHideTimer_;
};

}  // namespace quorvane
