#include "Quorvane/capture/capture_canvas_drawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <thread>

#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/capture/capture_accent.h"
#include "Quorvane/capture/capture_fonts.h"
#include "Quorvane/capture/capture_image_output.h"

namespace quorvane {
namespace {

constexpr double kDimAlpha = 0.36;
constexpr QSizeF kLoupeSize(132, 140);
constexpr double kLoupeZoomHeight = 96;
constexpr int kLoupeSampleWidth = 15, kLoupeSampleHeight = 11;

QColor accentColor() { return captureAccentColor(); }

QColor gray(double white, double alpha = 1) {
  return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// Text of the overlay: laid out with reference metrics, drawn in the font made for the device.
struct OverlayText {
  double size;
  QFont::Weight weight;
  CaptureFontFamily family;

  QSizeF measure(const QString& text) const {
    return measureCaptureText(text, size, weight, family);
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

// Fills `outer` less `inner` (a frame), smoothed by how much of each device pixel it covers.
// An axis-aligned frame's cover is the same across a whole row or column of pixels away from
// its edges, so it is filled as a few blocks of whole pixels, each in the colour at its cover:
// the long edges of a display-sized selection cost as little as short ones. Only painters
// without rotation or shear; false for others (nothing drawn).
bool fillFrame(QPainter& painter, const QRectF& outer, const std::optional<QRectF>& inner, const QColor& color,
               const QRegion& exposed) {
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale) return false;
  const QRectF o = toDevice.mapRect(outer);
  // Without a hole, an empty one at the outer corner: it covers nothing.
  const QRectF i = inner ? toDevice.mapRect(*inner) : QRectF(o.topLeft(), QSizeF(0, 0));
  // Every whole-pixel line where the cover can change, across and down.
  const auto cuts = [&](double a0, double a1, std::optional<double> b0, std::optional<double> b1) {
    std::vector<double> v{std::floor(a0), std::ceil(a0), std::floor(a1), std::ceil(a1)};
    for (const auto& b : {b0, b1}) {
      if (b) v.insert(v.end(), {std::floor(*b), std::ceil(*b)});
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  const auto xs = cuts(o.left(), o.right(), inner ? std::optional(i.left()) : std::nullopt,
                       inner ? std::optional(i.right()) : std::nullopt);
  const auto ys = cuts(o.top(), o.bottom(), inner ? std::optional(i.top()) : std::nullopt,
                       inner ? std::optional(i.bottom()) : std::nullopt);
  // How much of the span [a, b) of one pixel row or column the interval [lo, hi) covers.
  const auto share = [](double a, double b, double lo, double hi) {
    return std::max(0.0, std::min(b, hi) - std::max(a, lo)) / (b - a);
  };
  const QTransform toUser = toDevice.inverted();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (std::size_t yi = 0; yi + 1 < ys.size(); ++yi) {
    // One pixel's height within the block (blocks wider than a pixel have an even cover).
    const double y0 = ys[yi], y1 = ys[yi + 1], py1 = std::min(y1, y0 + 1);
    const double oy = share(y0, py1, o.top(), o.bottom());
    const double iy = share(y0, py1, i.top(), i.bottom());
    for (std::size_t xi = 0; xi + 1 < xs.size(); ++xi) {
      const double x0 = xs[xi], x1 = xs[xi + 1], px1 = std::min(x1, x0 + 1);
      const double cover = oy * share(x0, px1, o.left(), o.right()) -
                           iy * share(x0, px1, i.left(), i.right());
      if (cover <= 0.001) continue;
      const QRectF block = toUser.mapRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
      if (!exposed.intersects(block.toAlignedRect())) continue;
      fillRectInBands(painter, block, withAlpha(color, color.alphaF() * std::min(cover, 1.0)));
    }
  }
  painter.restore();
  return true;
}

// The rectangle's outline `width` wide, centred on its edge.
void drawBorder(QPainter& painter, const QRectF& rect, const QColor& color, double width,
                const QRegion& exposed) {
  const double half = width / 2;
  const QRectF outer = rect.adjusted(-half, -half, half, half);
  const QRectF inner = rect.adjusted(half, half, -half, -half);
  const std::optional<QRectF> hole = inner.width() > 0 && inner.height() > 0 ? std::optional(inner) : std::nullopt;
  if (fillFrame(painter, outer, hole, color, exposed)) return;
  QPainterPath band;
  band.setFillRule(Qt::OddEvenFill);
  band.addRect(outer);
  if (hole) band.addRect(*hole);
  painter.fillPath(band, color);
}

bool touches(const QRegion& exposed, const QRectF& r) { return !r.isEmpty() && exposed.intersects(r.toAlignedRect()); }

// Each channel of `x` times a/255, rounded as Qt's blending does.
QRgb byteMul(QRgb x, uint a) {
  uint t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = x + ((x >> 8) & 0xff00ff) + 0x800080;
  x &= 0xff00ff00;
  return x | t;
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
  drawImageInBands(painter, origin, found->second.image);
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
  // Black at 0.36 over every pixel, as a painter's fill blends it, in one pass from the plain
  // image (a 4K display in a few pieces at once).
  QImage dimmed(plain.size(), QImage::Format_RGB32);
  dimmed.setDevicePixelRatio(devicePixelRatio);
  const QRgb black = qPremultiply(withAlpha(Qt::black, kDimAlpha).rgba());
  const uint keep = 255 - qAlpha(black);
  const auto dimRows = [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
      auto* out = reinterpret_cast<QRgb*>(dimmed.scanLine(y));
      for (int x = 0; x < plain.width(); ++x) out[x] = black + byteMul(in[x], keep);
    }
  };
  const int pieces = std::clamp(int(qint64(plain.width()) * plain.height() / 2'000'000), 1, 4);
  {
    std::vector<std::jthread> helpers;
    for (int i = 1; i < pieces; ++i) {
      helpers.emplace_back(dimRows, plain.height() * i / pieces, plain.height() * (i + 1) / pieces);
    }
    dimRows(0, plain.height() / pieces);
  }
  plain_ = std::move(plain);
  dimmed_ = std::move(dimmed);
}

void CanvasBackdrop::draw(QPainter& painter, const QRectF& area,
                          const std::optional<QRectF>& clear) const {
  draw(painter, QRegion(area.toAlignedRect()), clear);
}

void CanvasBackdrop::draw(QPainter& painter, const QRegion& exposed,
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
    drawImageInBands(painter, QPointF(pixels.topLeft()) / dpr, from, pixels);
  };
  const QRect clearPixels = clear ? toDevice(*clear, false) : QRect();
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // Piece by piece, each copy only as large as what changed there.
  for (const QRect& piece : exposed) {
    const QRect target = toDevice(QRectF(piece), true);
    const QRect hole = clearPixels.intersected(target);
    if (hole.isEmpty()) {
      copy(dimmed_, target);
    } else {
      for (const QRect& band : around(target, hole)) copy(dimmed_, band);
      copy(plain_, hole);
    }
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
  drawCanvas(painter, state, QRegion(exposed.toAlignedRect()));
}

void drawCanvas(QPainter& painter, const CanvasDrawState& state, const QRegion& exposed) {
  if (!painter.isActive()) return;
  const QRectF area = QRectF(exposed.boundingRect()).intersected(state.bounds);
  if (area.isEmpty()) return;
  painter.save();
  painter.setClipRegion(exposed, Qt::IntersectClip);
  painter.setClipRect(area, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);

  const std::optional<QRectF> visible =
      state.selectionRect ? state.selectionRect : state.hoverWindowRect;
  // A redaction being dragged out replaces every pixel it covers, so what lies below it is not
  // drawn first: at full size that is most of a move's work.
  QRegion below = exposed;
  if (state.activeAnnotation && state.activeAnnotation->tool == CaptureTool::redact) {
    const QRectF r = QRectF(state.activeAnnotation->start, state.activeAnnotation->end).normalized();
    const QRect whole(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                      QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
    if (whole.isValid()) below -= whole;
  }
  painter.save();
  if (below != exposed) painter.setClipRegion(below, Qt::IntersectClip);
  if (state.backdrop && !state.backdrop->isNull()) {
    state.backdrop->draw(painter, below, visible);
  } else {
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(state.bounds);
    if (visible) dim.addRect(*visible);
    painter.fillPath(dim, withAlpha(Qt::black, kDimAlpha));
  }

  if (visible) {
    if (state.selectionRect) {
      drawBorder(painter, *visible, accentColor(), 1.8, below);
      drawResizeHandles(painter, *visible);
    } else {
      drawBorder(painter, *visible, systemColor(SystemColor::cyan), 2.0, below);
    }
  }

  const MosaicSource mosaics = mosaicsOf(state);
  for (std::size_t i = 0; i < state.annotations.size(); ++i) {
    if (i == state.editingTextAnnotationIndex) continue;  // its text field stands in its place
    const CaptureAnnotation& annotation = state.annotations[i];
    const bool outlined = annotation.tool == CaptureTool::text &&
                          (i == state.draggingAnnotationIndex ||
                           i == state.hoveredTextAnnotationIndex);
    // Only what lies in a changed piece: a moved edge is thin, its bounds are not.
    if (!touches(below, outlined ? textAnnotationBounds(annotation).adjusted(-5, -5, 5, 5)
                                   : annotationExtent(annotation))) {
      continue;
    }
    if (!state.strokeSpriteCache || !state.strokeSpriteCache->draw(painter, annotation)) {
      drawAnnotation(painter, annotation, {}, mosaics);
    }
    if (outlined) drawTextOutline(painter, annotation);
  }
  painter.restore();
  if (state.activeAnnotation && touches(exposed, annotationExtent(*state.activeAnnotation))) {
    drawAnnotation(painter, *state.activeAnnotation, {}, mosaics);
  }

  if (visible && touches(exposed, sizeLabelRect(*visible, state.bounds).adjusted(-1, -1, 1, 1))) {
    drawSizeLabel(painter, *visible, state.bounds);
  }
  if (loupeShown(state) && touches(exposed, loupeArea(*state.hoverMousePoint, state.bounds))) {
    drawLoupe(painter, *state.snapshot, *state.hoverMousePoint, state.bounds);
  }
  if (state.statusBanner && touches(exposed, statusBannerRect(*state.statusBanner, state.bounds).adjusted(-1, -1, 1, 1))) {
    drawStatusBanner(painter, *state.statusBanner, state.bounds);
  }
  painter.restore();
}

void drawResizeHandles(QPainter& painter, const QRectF& rect) {
  // A grip is drawn once per colour, density and position within a device pixel, then copied.
  struct Grip {
    QRgb accent;
    double scale;
    QPointF phase;
    QImage image;
  };
  thread_local std::vector<Grip> grips;
  constexpr double radius = 4, pen = 1.3;
  constexpr int reach = 6;  // whole points from the centre to the sprite's edge
  const QTransform toDevice = painter.deviceTransform();
  const double scale = toDevice.m11();
  const bool copyable = toDevice.type() <= QTransform::TxScale && scale > 0 && toDevice.m22() == scale;
  const QColor accent = accentColor();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const auto& [handle, point] : handlePoints(rect)) {
    // The centre's whole device pixel and where in it the centre lies, kept to 1/16 of a pixel.
    const QPointF device = toDevice.map(point);
    QPointF base(std::floor(device.x()), std::floor(device.y()));
    QPointF phase(std::round((device.x() - base.x()) * 16) / 16, std::round((device.y() - base.y()) * 16) / 16);
    if (phase.x() >= 1) base.rx() += 1, phase.rx() = 0;
    if (phase.y() >= 1) base.ry() += 1, phase.ry() = 0;
    if (!copyable) {
      painter.setPen(QPen(accent, pen));
      painter.setBrush(Qt::white);
      painter.drawEllipse(point, radius, radius);
      continue;
    }
    auto found = std::find_if(grips.begin(), grips.end(), [&](const Grip& g) {
      return g.accent == accent.rgba() && g.scale == scale && g.phase == phase;
    });
    if (found == grips.end()) {
      if (grips.size() >= 32) grips.clear();
      const int side = int(std::ceil(2 * reach * scale)) + 1;
      QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        QPainter sprite(&image);
        sprite.setRenderHint(QPainter::Antialiasing);
        sprite.scale(scale, scale);
        sprite.setPen(QPen(accent, pen));
        sprite.setBrush(Qt::white);
        sprite.drawEllipse(QPointF(reach + phase.x() / scale, reach + phase.y() / scale), radius, radius);
      }
      grips.push_back({accent.rgba(), scale, phase, std::move(image)});
      found = grips.end() - 1;
    }
    // The sprite's top-left pixel: `reach` points before the centre's whole device pixel.
    const QPointF origin = toDevice.inverted().map(base - QPointF(reach, reach) * scale);
    QImage sprite = found->image;
    sprite.setDevicePixelRatio(scale);
    painter.drawImage(origin, sprite);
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

namespace {

// The loupe's parts that never change: the crosshair and centre box over the magnified
// pixels, and the information strip's ground.
void drawLoupeDecor(QPainter& painter, const QRectF& frame) {
  const QRectF zoom(frame.topLeft(), QSizeF(frame.width(), kLoupeZoomHeight));
  const QRectF strip(QPointF(frame.left(), zoom.bottom()), frame.bottomRight());
  painter.setPen(QPen(withAlpha(systemColor(SystemColor::cyan), 0.75), 1));
  painter.drawLine(QPointF(zoom.left(), zoom.center().y()), QPointF(zoom.right(), zoom.center().y()));
  painter.drawLine(QPointF(zoom.center().x(), zoom.top()), QPointF(zoom.center().x(), zoom.bottom()));
  const QSizeF cell(zoom.width() / kLoupeSampleWidth, zoom.height() / kLoupeSampleHeight);
  painter.setPen(QPen(Qt::white, 1.3));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(zoom.center() - QPointF(cell.width() / 2, cell.height() / 2), cell));
  painter.fillRect(strip, gray(0.08, 0.9));
}

// The magnified pixels, below the decor.
void drawLoupeZoom(QPainter& painter, const QImage& snapshot, QPointF point, const QRectF& bounds,
                   const QRectF& frame) {
  const QRectF zoom(frame.topLeft(), QSizeF(frame.width(), kLoupeZoomHeight));
  const QRect sampleRect = loupeSampleRect(snapshot, point, bounds).intersected(snapshot.rect());
  if (sampleRect.width() == kLoupeSampleWidth && sampleRect.height() == kLoupeSampleHeight) {
    drawPixelBlocks(painter, snapshot.copy(sampleRect), zoom);
  } else {
    fillRectInBands(painter, zoom, Qt::black);
  }
}

// The colour and position, above the decor.
void drawLoupeReadout(QPainter& painter, const QImage& snapshot, QPointF point, const QRectF& bounds,
                      const QRectF& frame) {
  const QRectF strip(QPointF(frame.left(), frame.top() + kLoupeZoomHeight), frame.bottomRight());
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
}

void strokeLoupeOutline(QPainter& painter, const QRectF& frame) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(gray(1, 0.35), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame, 9, 9);
}

}  // namespace

void drawLoupe(QPainter& painter, const QImage& snapshot, QPointF point, const QRectF& bounds) {
  if (!(bounds.width() > 0) || !(bounds.height() > 0) || !painter.isActive()) return;
  const QRectF frame = loupeFrame(point, bounds);
  const QTransform toDevice = painter.deviceTransform();
  const double scale = toDevice.m11();
  if (toDevice.type() > QTransform::TxScale || !(scale > 0) || toDevice.m22() != scale) {
    // A turned painter: drawn in place through a rounded clip.
    QPainterPath outline;
    outline.addRoundedRect(frame, 9, 9);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline, Qt::IntersectClip);
    drawLoupeZoom(painter, snapshot, point, bounds, frame);
    drawLoupeDecor(painter, frame);
    drawLoupeReadout(painter, snapshot, point, bounds, frame);
    painter.restore();
    painter.save();
    strokeLoupeOutline(painter, frame);
    painter.restore();
    return;
  }
  // Made as a small card and copied: a rounded clip on the canvas would slow every piece of it.
  constexpr double margin = 1;  // the outline's half width and its smoothing
  const QRectF inCard(QPointF(margin, margin), frame.size());
  const QSize pixels = (QSizeF(frame.size()) + QSizeF(2 * margin, 2 * margin)).toSize() * scale;
  // The parts that never change, drawn once per density: the decor, the rounded shape and
  // the outline.
  struct Parts {
    double scale;
    QImage decor, shape, outline;
  };
  thread_local std::optional<Parts> parts;
  if (!parts || parts->scale != scale) {
    const auto blank = [&] {
      QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(scale);
      image.fill(Qt::transparent);
      return image;
    };
    parts = Parts{scale, blank(), blank(), blank()};
    QPainter decor(&parts->decor);
    decor.setRenderHint(QPainter::Antialiasing);
    drawLoupeDecor(decor, inCard);
    QPainter shape(&parts->shape);
    shape.setRenderHint(QPainter::Antialiasing);
    shape.setPen(Qt::NoPen);
    shape.setBrush(Qt::white);
    shape.drawRoundedRect(inCard, 9, 9);
    QPainter outline(&parts->outline);
    strokeLoupeOutline(outline, inCard);
  }
  QImage card(pixels, QImage::Format_ARGB32_Premultiplied);
  card.setDevicePixelRatio(scale);
  card.fill(Qt::transparent);
  {
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);
    drawLoupeZoom(p, snapshot, point, bounds, inCard);
    const auto paste = [&](const QImage& from, const QRectF& piece) {
      p.drawImage(piece, from, QRectF(piece.topLeft() * scale, piece.size() * scale));
    };
    // The decor only where it has something: the crosshair, the centre box and the strip.
    const QRectF zoom(inCard.topLeft(), QSizeF(inCard.width(), kLoupeZoomHeight));
    const QSizeF cell(zoom.width() / kLoupeSampleWidth, zoom.height() / kLoupeSampleHeight);
    for (const QRectF& piece :
         {QRectF(zoom.left(), zoom.center().y() - 1, zoom.width(), 2),
          QRectF(zoom.center().x() - 1, zoom.top(), 2, zoom.center().y() - 1 - zoom.top()),
          QRectF(zoom.center().x() - 1, zoom.center().y() + 1, 2, zoom.bottom() - zoom.center().y() - 1),
          QRectF(zoom.center() - QPointF(cell.width() / 2 + 1, cell.height() / 2 + 1),
                 cell + QSizeF(2, 2)),
          QRectF(QPointF(inCard.left(), zoom.bottom()), inCard.bottomRight())}) {
      paste(parts->decor, piece.toAlignedRect());
    }
    drawLoupeReadout(p, snapshot, point, bounds, inCard);
    // The rounding and the outline touch only the card's corners and edges.
    const QRectF card(QPointF(0, 0), inCard.size() + QSizeF(2 * margin, 2 * margin));
    constexpr double corner = 9 + margin + 1, edge = 2 * margin + 1;
    const std::array<QRectF, 4> corners{QRectF(0, 0, corner, corner), QRectF(card.right() - corner, 0, corner, corner),
                                        QRectF(0, card.bottom() - corner, corner, corner),
                                        QRectF(card.right() - corner, card.bottom() - corner, corner, corner)};
    const std::array<QRectF, 4> edges{QRectF(corner, 0, card.width() - 2 * corner, edge),
                                      QRectF(corner, card.bottom() - edge, card.width() - 2 * corner, edge),
                                      QRectF(0, corner, edge, card.height() - 2 * corner),
                                      QRectF(card.right() - edge, corner, edge, card.height() - 2 * corner)};
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    for (const QRectF& piece : corners) paste(parts->shape, piece);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRectF& piece : corners) paste(parts->outline, piece);
    for (const QRectF& piece : edges) paste(parts->outline, piece);
  }
  drawImageInBands(painter, frame.topLeft() - QPointF(margin, margin), card);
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
