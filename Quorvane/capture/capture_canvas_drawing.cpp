#include "Quorvane/capture/capture_canvas_drawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/capture/capture_fonts.h"
#include "Quorvane/capture/capture_image_output.h"

namespace quorvane {
namespace {

constexpr double kDimAlpha = 0.36;
constexpr QSizeF kLoupeSize(132, 140);
constexpr double kLoupeZoomHeight = 96;
constexpr int kLoupeSampleWidth = 15, kLoupeSampleHeight = 11;

QColor accentColor() { return QGuiApplication::palette().color(QPalette::Highlight); }

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

QColor gray(double white, double alpha = 1) {
  return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// Text of the overlay: laid out with reference metrics, drawn in the font made for the device.
struct OverlayText {
  double size;
  QFont::Weight weight;
  CaptureFontFamily family;

  QSizeF measure(const QString& text) const {
    return measureText(text, captureFont(size, weight, family, nullptr), nullptr);
  }
  void draw(QPainter& painter, const QRectF& box, const QColor& color,
            const QString& text) const {
    painter.setFont(captureFont(size, weight, family, painter.device()));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
  }
};

constexpr OverlayText kSizeLabelFont{11, QFont::DemiBold, CaptureFontFamily::monospaced};
constexpr OverlayText kLoupeHexFont{10.5, QFont::DemiBold, CaptureFontFamily::monospaced};
constexpr OverlayText kLoupePositionFont{9.5, QFont::Normal, CaptureFontFamily::monospaced};
constexpr OverlayText kBannerFont{12.5, QFont::Medium, CaptureFontFamily::system};

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(rect, radius, radius);
}

// A device-pixel rectangle split around `hole` into at most four bands.
std::vector<QRect> around(const QRect& area, const QRect& hole) {
  std::vector<QRect> bands;
  const auto add = [&](int x0, int y0, int x1, int y1) {
    if (x1 > x0 && y1 > y0) bands.emplace_back(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
  };
  const int left = area.left(), top = area.top(), right = area.right() + 1,
            bottom = area.bottom() + 1;
  add(left, top, right, hole.top());
  add(left, hole.bottom() + 1, right, bottom);
  add(left, hole.top(), hole.left(), hole.bottom() + 1);
  add(hole.right() + 1, hole.top(), right, hole.bottom() + 1);
  return bands;
}

bool loupeShown(const CanvasDrawState& state) {
  return (!state.selectionRect || state.isDraggingSelection || state.activeResizeHandle) &&
         state.hoverMousePoint && state.snapshot && !state.snapshot->isNull();
}

MosaicSource mosaicsOf(const CanvasDrawState& state) {
  return {state.snapshot, state.bounds, state.mosaicTileCache};
}

void drawTextOutline(QPainter& painter, const CaptureAnnotation& annotation) {
  const QRectF box = textAnnotationBounds(annotation).adjusted(-2, -2, 2, 2);
  if (box.isNull()) return;
  constexpr double width = 1.4;
  QPen pen(accentColor(), width);
  // Qt counts dashes in pen widths; the pattern is 4 points on, 3 off.
  pen.setDashPattern({4 / width, 3 / width});
  pen.setDashOffset(0);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, 6, 6);
}

void drawBorder(QPainter& painter, const QRectF& rect, const QColor& color, double width) {
  painter.setPen(QPen(color, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect);
}

bool isWhole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

}  // namespace

std::size_t StrokeSpriteCache::KeyHash::operator()(const Key& key) const {
  std::size_t seed = std::hash<int>{}(int(key.tool)) ^ (std::size_t(key.color) << 1);
  const auto mix = [&](double v) {
    seed ^= std::hash<double>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  mix(key.lineWidth);
  mix(key.scale);
  for (const QPointF& p : key.points) {
    mix(p.x());
    mix(p.y());
  }
  return seed;
}

bool StrokeSpriteCache::draw(QPainter& painter, const CaptureAnnotation& annotation) {
  constexpr qint64 kLargestSprite = 4'000'000;  // pixels; larger strokes are drawn directly
  if ((annotation.tool != CaptureTool::pen && annotation.tool != CaptureTool::highlighter) ||
      annotation.points.size() < 2 || !painter.isActive()) {
    return false;
  }
  // The sprite's pixels are only right at the same scale and on the same pixel grid.
  const QTransform toDevice = painter.deviceTransform();
  const double scale = toDevice.m11();
  if (toDevice.type() > QTransform::TxScale || !(scale > 0) || toDevice.m22() != scale ||
      !isWhole(toDevice.dx()) || !isWhole(toDevice.dy())) {
    return false;
  }
  const QRectF device = toDevice.mapRect(annotationExtent(annotation));
  const QRect pixels(QPoint(int(std::floor(device.left())), int(std::floor(device.top()))),
                     QPoint(int(std::ceil(device.right())) - 1, int(std::ceil(device.bottom())) - 1));
  if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > kLargestSprite) return false;
  const QPointF origin((pixels.left() - toDevice.dx()) / scale,
                       (pixels.top() - toDevice.dy()) / scale);

  Key key{annotation.tool, annotation.color.rgba(), annotation.lineWidth, scale,
          annotation.points};
  auto found = sprites_.find(key);
  if (found == sprites_.end() || found->second.origin != origin) {
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return false;
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    {
      QPainter sprite(&image);
      sprite.translate(-origin);
      drawAnnotation(sprite, annotation, {}, {});
    }
    if (sprites_.size() >= capacity) sprites_.clear();
    found = sprites_.insert_or_assign(std::move(key), Sprite{std::move(image), origin}).first;
  }
  painter.drawImage(origin, found->second.image);
  return true;
}

CanvasBackdrop::CanvasBackdrop(const QImage& snapshot, QSizeF canvasSize,
                               double devicePixelRatio) {
  if (snapshot.isNull() || !(devicePixelRatio > 0)) return;
  const QSize device(qRound(canvasSize.width() * devicePixelRatio),
                     qRound(canvasSize.height() * devicePixelRatio));
  if (device.isEmpty()) return;
  // Opaque pixels at the canvas's own density: painting is then a plain copy of rows.
  QImage plain = snapshot.size() == device
                     ? snapshot
                     : snapshot.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  plain = plain.convertToFormat(QImage::Format_RGB32);
  plain.setDevicePixelRatio(devicePixelRatio);
  QImage dimmed = plain.copy();
  {
    QPainter painter(&dimmed);
    painter.fillRect(QRectF(QPointF(0, 0), canvasSize), withAlpha(Qt::black, kDimAlpha));
  }
  plain_ = std::move(plain);
  dimmed_ = std::move(dimmed);
}

void CanvasBackdrop::draw(QPainter& painter, const QRectF& area,
                          const std::optional<QRectF>& clear) const {
  if (isNull()) return;
  const double dpr = plain_.devicePixelRatio();
  const QRect image = plain_.rect();
  // Whole device pixels, so every copy is an unscaled one. The area grows outwards, so a pixel
  // it only partly covers is still painted; the clear hole's edges go to the nearest pixel.
  const auto toDevice = [&](const QRectF& r, bool outwards) {
    const QRectF d(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
    const auto lower = [&](double v) { return outwards ? int(std::floor(v)) : qRound(v); };
    const auto upper = [&](double v) { return outwards ? int(std::ceil(v)) : qRound(v); };
    return QRect(QPoint(lower(d.left()), lower(d.top())),
                 QPoint(upper(d.right()) - 1, upper(d.bottom()) - 1))
        .intersected(image);
  };
  const auto copy = [&](const QImage& from, const QRect& pixels) {
    if (pixels.isEmpty()) return;
    painter.drawImage(QRectF(pixels.x() / dpr, pixels.y() / dpr, pixels.width() / dpr,
                             pixels.height() / dpr),
                      from, QRectF(pixels));
  };
  const QRect target = toDevice(area, true);
  const QRect hole = clear ? toDevice(*clear, false).intersected(target) : QRect();
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (hole.isEmpty()) {
    copy(dimmed_, target);
  } else {
    for (const QRect& band : around(target, hole)) copy(dimmed_, band);
    copy(plain_, hole);
  }
  painter.restore();
}

void drawAllAnnotations(QPainter& painter, const CanvasDrawState& state, QPointF offset) {
  const MosaicSource mosaics = mosaicsOf(state);
  for (const CaptureAnnotation& annotation : state.annotations) {
    drawAnnotation(painter, annotation, offset, mosaics);
  }
}

void drawCanvas(QPainter& painter, const CanvasDrawState& state, const QRectF& exposed) {
  if (!painter.isActive()) return;
  const QRectF area = exposed.intersected(state.bounds);
  if (area.isEmpty()) return;
  painter.save();
  painter.setClipRect(area, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);

  const std::optional<QRectF> visible =
      state.selectionRect ? state.selectionRect : state.hoverWindowRect;
  if (state.backdrop && !state.backdrop->isNull()) {
    state.backdrop->draw(painter, area, visible);
  } else {
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(state.bounds);
    if (visible) dim.addRect(*visible);
    painter.fillPath(dim, withAlpha(Qt::black, kDimAlpha));
  }

  if (visible) {
    if (state.selectionRect) {
      drawBorder(painter, *visible, accentColor(), 1.8);
      drawResizeHandles(painter, *visible);
    } else {
      drawBorder(painter, *visible, systemColor(SystemColor::cyan), 2.0);
    }
  }

  const MosaicSource mosaics = mosaicsOf(state);
  for (std::size_t i = 0; i < state.annotations.size(); ++i) {
    if (i == state.editingTextAnnotationIndex) continue;  // its text field stands in its place
    const CaptureAnnotation& annotation = state.annotations[i];
    const bool outlined = annotation.tool == CaptureTool::text &&
                          (i == state.draggingAnnotationIndex ||
                           i == state.hoveredTextAnnotationIndex);
    if (!outlined && !annotationExtent(annotation).intersects(area)) continue;
    if (!state.strokeSpriteCache || !state.strokeSpriteCache->draw(painter, annotation)) {
      drawAnnotation(painter, annotation, {}, mosaics);
    }
    if (outlined) drawTextOutline(painter, annotation);
  }
  if (state.activeAnnotation) drawAnnotation(painter, *state.activeAnnotation, {}, mosaics);

  if (visible) drawSizeLabel(painter, *visible, state.bounds);
  if (loupeShown(state) && loupeArea(*state.hoverMousePoint, state.bounds).intersects(area)) {
    drawLoupe(painter, *state.snapshot, *state.hoverMousePoint, state.bounds);
  }
  if (state.statusBanner) drawStatusBanner(painter, *state.statusBanner, state.bounds);
  painter.restore();
}

void drawResizeHandles(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(accentColor(), 1.3));
  painter.setBrush(Qt::white);
  for (const auto& [handle, point] : handlePoints(rect)) {
    painter.drawEllipse(point, 4.0, 4.0);
  }
  painter.restore();
}

QString sizeLabelText(const QRectF& rect) {
  return QStringLiteral("%1 × %2")
      .arg(qint64(std::trunc(rect.width())))
      .arg(qint64(std::trunc(rect.height())));
}

QRectF sizeLabelRect(const QRectF& rect, const QRectF& bounds) {
  constexpr double height = 21;
  const double width = kSizeLabelFont.measure(sizeLabelText(rect)).width() + 14;
  // Placed with y up: above the rectangle, else just inside its top edge.
  const QRectF r = flipVertically(rect, bounds);
  double y = r.bottom() + 6;
  if (y + height > bounds.bottom() - 8) y = std::max(r.bottom() - height - 6, bounds.top() + 8);
  const double x = std::max(std::min(r.left(), bounds.right() - width - 8), bounds.left() + 8);
  return flipVertically(QRectF(x, y, width, height), bounds);
}

void drawSizeLabel(QPainter& painter, const QRectF& rect, const QRectF& bounds) {
  const QString text = sizeLabelText(rect);
  const QRectF label = sizeLabelRect(rect, bounds);
  const QSizeF size = kSizeLabelFont.measure(text);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  fillRounded(painter, label, 5, withAlpha(Qt::black, 0.76));
  // The text's box sits 3.5 points above the label's bottom edge.
  kSizeLabelFont.draw(painter,
                      QRectF(QPointF(label.left() + 7, label.bottom() - 3.5 - size.height()), size),
                      Qt::white, text);
  painter.restore();
}

QRectF loupeFrame(QPointF point, const QRectF& bounds) {
  const QPointF p = flipVertically(point, bounds);
  double x = p.x() + 18, y = p.y() - 158;
  if (bounds.right() - 10 < p.x() + 150) x = p.x() - 150;
  if (p.y() - 158 < bounds.top() + 10) y = p.y() + 18;
  return flipVertically(QRectF(QPointF(std::round(x), std::round(y)), kLoupeSize), bounds);
}

QRectF loupeArea(QPointF point, const QRectF& bounds) {
  return loupeFrame(point, bounds).adjusted(-3, -3, 3, 3);
}

QRect loupeSampleRect(const QImage& snapshot, QPointF point, const QRectF& bounds) {
  if (!(bounds.width() > 0) || !(bounds.height() > 0)) return {};
  const int px = int(std::trunc((point.x() - bounds.left()) * snapshot.width() / bounds.width()));
  const int py = int(std::trunc((point.y() - bounds.top()) * snapshot.height() / bounds.height()));
  return QRect(std::max(0, std::min(px - 7, snapshot.width() - kLoupeSampleWidth)),
               std::max(0, std::min(py - 5, snapshot.height() - kLoupeSampleHeight)),
               kLoupeSampleWidth, kLoupeSampleHeight);
}

void drawLoupe(QPainter& painter, const QImage& snapshot, QPointF point, const QRectF& bounds) {
  if (!(bounds.width() > 0) || !(bounds.height() > 0) || !painter.isActive()) return;
  const QRectF frame = loupeFrame(point, bounds);
  QPainterPath outline;
  outline.addRoundedRect(frame, 9, 9);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(outline, Qt::IntersectClip);

  // Magnified pixels above, the information strip below.
  const QRectF zoom(frame.topLeft(), QSizeF(frame.width(), kLoupeZoomHeight));
  const QRectF strip(QPointF(frame.left(), zoom.bottom()), frame.bottomRight());
  painter.fillRect(zoom, Qt::black);
  const QRect sampleRect = loupeSampleRect(snapshot, point, bounds).intersected(snapshot.rect());
  if (!sampleRect.isEmpty()) {
    const QImage sample = snapshot.copy(sampleRect);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(zoom, sample, QRectF(sample.rect()));
    painter.restore();
  }

  painter.setPen(QPen(withAlpha(systemColor(SystemColor::cyan), 0.75), 1));
  painter.drawLine(QPointF(zoom.left(), zoom.center().y()), QPointF(zoom.right(), zoom.center().y()));
  painter.drawLine(QPointF(zoom.center().x(), zoom.top()), QPointF(zoom.center().x(), zoom.bottom()));
  const QSizeF cell(zoom.width() / kLoupeSampleWidth, zoom.height() / kLoupeSampleHeight);
  painter.setPen(QPen(Qt::white, 1.3));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(zoom.center() - QPointF(cell.width() / 2, cell.height() / 2), cell));

  painter.fillRect(strip, gray(0.08, 0.9));
  const auto sampled = sampleColor(snapshot, point, bounds);
  const QColor swatchColor =
      sampled ? QColor(sampled->red, sampled->green, sampled->blue) : QColor(Qt::black);
  const QString hex = sampled ? sampled->hexText() : QStringLiteral("#000000");
  const QRectF swatch(strip.left() + 8, strip.top() + 8, 11, 11);
  painter.setPen(QPen(gray(1, 0.55), 1));
  painter.setBrush(swatchColor);
  painter.drawRoundedRect(swatch, 2.5, 2.5);

  // Text boxes are placed by their bottom edges.
  const QSizeF hexSize = kLoupeHexFont.measure(hex);
  kLoupeHexFont.draw(painter,
                     QRectF(QPointF(swatch.right() + 6, strip.top() + 20.5 - hexSize.height()),
                            hexSize),
                     Qt::white, hex);
  const QString position = QStringLiteral("(%1,%2) · C")
                               .arg(qint64(std::trunc(point.x() - bounds.left())))
                               .arg(qint64(std::trunc(point.y() - bounds.top())));
  const QSizeF positionSize = kLoupePositionFont.measure(position);
  kLoupePositionFont.draw(
      painter,
      QRectF(QPointF(strip.left() + 8, strip.bottom() - 6 - positionSize.height()), positionSize),
      gray(0.76), position);
  painter.restore();

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(gray(1, 0.35), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
  painter.restore();
}

QRectF statusBannerRect(const QString& text, const QRectF& bounds) {
  const QSizeF size = kBannerFont.measure(text);
  // With y up: the text's box starts 64 points below the top edge.
  const QRectF textBox(bounds.center().x() - size.width() / 2, bounds.bottom() - 64,
                       size.width(), size.height());
  return flipVertically(textBox.adjusted(-14, -7, 14, 7), bounds);
}

void drawStatusBanner(QPainter& painter, const QString& text, const QRectF& bounds) {
  const QRectF box = statusBannerRect(text, bounds);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  fillRounded(painter, box, 9, withAlpha(Qt::black, 0.82));
  kBannerFont.draw(painter, box.adjusted(14, 7, -14, -7), Qt::white, text);
  painter.restore();
}

}  // namespace quorvane
