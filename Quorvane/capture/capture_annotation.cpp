/*
 * Draws capture annotations with QPainter and works out the areas they cover. drawAnnotation
 * chooses the drawing by tool and subtracts an offset to reach the painter's coordinates, while
 * annotationExtent and annotationPieces answer in the annotation's own coordinates. Arrows take
 * their outline from arrowPolygon for both drawing and bounds, and labels are measured the same
 * way for both, so a change to a shape or margin has to keep the two sides in step. Mosaic
 * redactions go through a tile cache when the caller supplies one.
 */
#include "Quorvane/capture/capture_annotation.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "Quorvane/capture/capture_fonts.h"
#include "Quorvane/capture/capture_geometry.h"
#include "Quorvane/capture/capture_image_output.h"

namespace quorvane {
namespace {

// Puts the corners in order, so a drag in any direction gives a positive size: (30, 10) to (10,
// 40) becomes 20 by 30 at (10, 10).
QRectF spanned(QPointF a, QPointF b) {
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QFont textAnnotationFont(double lineWidth, const QPaintDevice* device) {
  return captureFont(textFontSize(lineWidth), QFont::DemiBold, CaptureFontFamily::system, device);
}

bool hasText(const CaptureAnnotation& annotation) {
  return annotation.tool == CaptureTool::text && annotation.text && !annotation.text->isEmpty();
}

// Dereferences the text, so callers check hasText first.
QSizeF textAnnotationSize(const CaptureAnnotation& annotation) {
  return measureCaptureText(*annotation.text, textFontSize(annotation.lineWidth), QFont::DemiBold,
                            CaptureFontFamily::system);
}

void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen) {
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

void drawStroke(QPainter& painter, const CaptureAnnotation& annotation, QPointF offset,
                QColor color, double width) {
  // One point makes no line. annotationExtent applies the same limit, so such a stroke has no
  // extent either.
  if (annotation.points.size() < 2) return;
  QPainterPath path(annotation.points.front() - offset);
  for (std::size_t i = 1; i < annotation.points.size(); ++i) {
    path.lineTo(annotation.points[i] - offset);
  }
  strokePath(painter, path, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void drawBadge(QPainter& painter, const CaptureAnnotation& annotation, QPointF centre) {
  const double d = badgeDiameter(annotation.lineWidth);
  const QRectF circle(centre - QPointF(d / 2, d / 2), QSizeF(d, d));
  painter.setPen(Qt::NoPen);
  painter.setBrush(annotation.color);
  painter.drawEllipse(circle);
  // The ring is centred on the circle's edge, so 0.8 of it falls outside the diameter. The margin
  // of 2 in annotationExtent covers that.
  painter.setPen(QPen(Qt::white, 1.6));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(circle);

  const QString label = QString::number(annotation.number.value_or(1));
  const double fontSize = badgeFontSize(annotation.lineWidth);
  const QSizeF size = measureCaptureText(label, fontSize, QFont::Bold, CaptureFontFamily::system);
  painter.setFont(captureFont(fontSize, QFont::Bold, CaptureFontFamily::system, painter.device()));
  painter.setPen(Qt::white);
  // The rectangle has the measured size and is centred on the badge, so aligning to its top left
  // still centres the number.
  painter.drawText(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size),
                   Qt::AlignLeft | Qt::AlignTop, label);
}

void drawTextLabel(QPainter& painter, const CaptureAnnotation& annotation, QPointF anchor) {
  if (!hasText(annotation)) return;
  // Measured like textAnnotationBounds, so the label is where hit tests look for it.
  const QSizeF size = textAnnotationSize(annotation);
  // The anchor is the left middle of the text. The margins of 5 and 3 are repeated in
  // textAnnotationBounds and have to change together with it.
  const QRectF box(anchor.x() - 5, anchor.y() - size.height() / 2 - 3, size.width() + 10,
                   size.height() + 6);
  QColor label(Qt::white);
  label.setAlphaF(0.9);
  painter.setPen(Qt::NoPen);
  painter.setBrush(label);
  painter.drawRoundedRect(box, 5, 5);
  painter.setFont(textAnnotationFont(annotation.lineWidth, painter.device()));
  painter.setPen(annotation.color);
  painter.drawText(QRectF(QPointF(anchor.x(), anchor.y() - size.height() / 2), size),
                   Qt::AlignLeft | Qt::AlignTop, *annotation.text);
}

void drawRedaction(QPainter& painter, const CaptureAnnotation& annotation, const QRectF& shifted,
                   const MosaicSource& mosaics) {
  // A mosaic without a snapshot to sample is filled like the other styles, so the redaction still
  // covers its region.
  if (annotation.redactStyle != RedactStyle::mosaic || !mosaics.snapshot ||
      mosaics.snapshot->isNull()) {
    fillOpaque(painter, shifted);
    return;
  }
  // The tile is made and looked up by the unshifted region, so the painter's offset does not
  // affect the cache key. Only the drawing uses the shifted rectangle.
  const QRectF region = spanned(annotation.start, annotation.end);
  const double block = mosaicBlockSize(annotation.lineWidth);
  const std::optional<QImage> tile =
      mosaics.cache ? mosaics.cache->tile(*mosaics.snapshot, mosaics.bounds, region, block)
                    : mosaicImage(*mosaics.snapshot, region, mosaics.bounds, block);
  drawMosaic(painter, tile ? &*tile : nullptr, shifted);
}

}  // namespace

const std::array<QColor, 6>& annotationPalette() {
  static const std::array<QColor, 6> palette{
      QColor::fromRgbF(0.96f, 0.24f, 0.26f), QColor::fromRgbF(0.99f, 0.56f, 0.14f),
      QColor::fromRgbF(0.98f, 0.80f, 0.12f), QColor::fromRgbF(0.16f, 0.78f, 0.42f),
      QColor::fromRgbF(0.18f, 0.50f, 0.98f), QColor::fromRgbF(0.14f, 0.16f, 0.20f)};
  return palette;
}

// Each part is mixed into the running seed, so the same numbers in another order, such as width
// and height swapped, generally hash differently.
std::size_t MosaicTileCache::KeyHash::operator()(const Key& key) const {
  std::size_t seed = 0;
  for (double part : {key.x, key.y, key.width, key.height, key.blockSize}) {
    seed ^= std::hash<double>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

// The key holds the rectangle and block size but neither the snapshot nor its bounds, so one cache
// has to stay with one snapshot and one set of bounds. Normalizing lets a rectangle dragged
// backwards find the same tile. A failed tile is not stored and is tried again on the next call.
std::optional<QImage> MosaicTileCache::tile(const QImage& snapshot, const QRectF& bounds,
                                            const QRectF& rect, double blockSize) {
  if (snapshot.isNull()) return std::nullopt;
  const QRectF r = rect.normalized();
  const Key key{r.x(), r.y(), r.width(), r.height(), blockSize};
  if (auto found = tiles_.find(key); found != tiles_.end()) return found->second;
  auto made = mosaicImage(snapshot, r, bounds, blockSize);
  if (!made) return std::nullopt;
  // Dragging out a redaction makes a new key per mouse move; a full cache starts over.
  if (tiles_.size() >= capacity) tiles_.clear();
  tiles_.emplace(key, *made);
  return made;
}

// The head grows with the line but takes at most 45% of the arrow, which leaves a short one its
// shaft. At line width 3, a length of 100 gives 13.8 and a length of 20 gives 9.
double arrowHeadLength(double length, double lineWidth) {
  return std::min(std::max(4.6 * lineWidth, 12.0), 0.45 * length);
}

std::optional<QPolygonF> arrowPolygon(QPointF from, QPointF to, double lineWidth) {
  const QPointF delta = to - from;
  const double length = std::hypot(delta.x(), delta.y());
  // Rejects arrows too short to show a direction, and keeps the division below away from zero.
  // Written as a negation, it also rejects a length that is not a number.
  if (!(length > 2)) return std::nullopt;
  const QPointF u = delta / length;
  const QPointF n(-u.y(), u.x());
  const double head = arrowHeadLength(length, lineWidth);
  // These are distances from the centre line, so the full widths are double. Line width 4 gives
  // 1.12 at the tail, 3.4 where the shaft meets the head and 8.4 at the barbs; the minimums keep
  // thin arrows visible.
  const double tail = std::max(0.28 * lineWidth, 0.8);
  const double shaft = std::max(0.85 * lineWidth, 2.2);
  const double barb = std::max(2.1 * lineWidth, 5.5);
  const QPointF base = to - u * head;
  // The corners run from the tail along one side to the tip and back along the other, which makes
  // a single closed outline.
  return QPolygonF({from + n * tail, base + n * shaft, base + n * barb, to, base - n * barb,
                    base - n * shaft, from - n * tail});
}

void drawArrow(QPainter& painter, const QColor& color, QPointF from, QPointF to,
               double lineWidth) {
  const auto polygon = arrowPolygon(from, to, lineWidth);
  if (!polygon) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPolygon(*polygon);
}

void drawAnnotation(QPainter& painter, const CaptureAnnotation& annotation, QPointF offset,
                    const MosaicSource& mosaics) {
  if (!painter.isActive()) return;
  // Most tools work from these shifted points. Pen and highlighter pass the offset on instead,
  // because drawStroke shifts each of its points itself.
  const QPointF s = annotation.start - offset;
  const QPointF e = annotation.end - offset;
  const QRectF r = spanned(s, e);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPen outline(annotation.color, annotation.lineWidth);
  switch (annotation.tool) {
    case CaptureTool::none:
      break;
    case CaptureTool::rect: {
      QPainterPath path;
      path.addRoundedRect(r, 3, 3);
      strokePath(painter, path, outline);
      break;
    }
    case CaptureTool::ellipse: {
      QPainterPath path;
      path.addEllipse(r);
      strokePath(painter, path, outline);
      break;
    }
    case CaptureTool::arrow:
      drawArrow(painter, annotation.color, s, e, annotation.lineWidth);
      break;
    case CaptureTool::pen:
      drawStroke(painter, annotation, offset, annotation.color, annotation.lineWidth);
      break;
    case CaptureTool::highlighter: {
      QColor glow = annotation.color;
      // The stroke is painted as one path, so the translucent colour does not build up where it
      // crosses itself.
      glow.setAlphaF(0.38f);
      drawStroke(painter, annotation, offset, glow, highlighterStrokeWidth(annotation.lineWidth));
      break;
    }
    case CaptureTool::redact:
      drawRedaction(painter, annotation, r, mosaics);
      break;
    case CaptureTool::number:
      drawBadge(painter, annotation, s);
      break;
    case CaptureTool::text:
      drawTextLabel(painter, annotation, s);
      break;
  }
  painter.restore();
}

// With the start at (100, 50) and text measuring 40 by 20, the box is 50 by 26 at (95, 37).
// Without text it is empty.
QRectF textAnnotationBounds(const CaptureAnnotation& annotation, QPointF offset) {
  if (!hasText(annotation)) return {};
  const QSizeF size = textAnnotationSize(annotation);
  const QPointF s = annotation.start - offset;
  return QRectF(s.x() - 5, s.y() - size.height() / 2 - 3, size.width() + 10, size.height() + 6);
}

// Covers the drawing with smaller rectangles where its extent is largely empty, as inside an
// outline or beside a slanted arrow. A null extent, as for a stroke of one point, gives no pieces.
std::vector<QRectF> annotationPieces(const CaptureAnnotation& annotation) {
  const QRectF extent = annotationExtent(annotation);
  if (extent.isNull()) return {};
  if (annotation.tool == CaptureTool::rect) {
    // An outline draws nothing inside: its four edges, each as deep as the stroke reaches in
    // from the extent (the pen's inner half, smoothing and a device pixel at 2x).
    const double depth = 2 * annotation.lineWidth + 4;
    // In a small outline the opposite edges would meet or overlap, so the whole extent is
    // returned.
    if (extent.width() <= 2 * depth || extent.height() <= 2 * depth) return {extent};
    // The side strips stop short of the top and bottom ones, so none overlap. At line width 3 the
    // depth is 10, and a 100 by 80 extent gives two strips of 100 by 10 and two of 10 by 60.
    return {QRectF(extent.left(), extent.top(), extent.width(), depth),
            QRectF(extent.left(), extent.bottom() - depth, extent.width(), depth),
            QRectF(extent.left(), extent.top() + depth, depth, extent.height() - 2 * depth),
            QRectF(extent.right() - depth, extent.top() + depth, depth, extent.height() - 2 * depth)};
  }
  constexpr double kBand = 48;
  const auto polygon = annotation.tool == CaptureTool::arrow
                           ? arrowPolygon(annotation.start, annotation.end, annotation.lineWidth)
                           : std::nullopt;
  // Only an arrow at least 96 in both directions is cut into bands; the other shapes and smaller
  // arrows stay whole.
  if (!polygon || extent.height() < 2 * kBand || extent.width() < 2 * kBand) return {extent};
  // Rounding up keeps a band to 48 or less: a height of 100 gives three bands of about 33.3. The
  // bottom of one band is computed like the top of the next, so they meet without a gap.
  const int bands = int(std::ceil(extent.height() / kBand));
  std::vector<QRectF> pieces;
  pieces.reserve(std::size_t(bands));
  for (int b = 0; b < bands; ++b) {
    const double top = extent.top() + extent.height() * b / bands;
    const double bottom = extent.top() + extent.height() * (b + 1) / bands;
    // Every edge cut to the band (and the pixel above and below it, which smoothing reaches).
    double left = std::numeric_limits<double>::infinity(), right = -left;
    for (qsizetype i = 0; i < polygon->size(); ++i) {
      const QPointF p = (*polygon)[i], q = (*polygon)[(i + 1) % polygon->size()];
      double t0 = 0, t1 = 1;
      // A level edge would divide by zero below, so it counts in full or not at all.
      if (p.y() == q.y()) {
        if (p.y() < top - 1 || p.y() > bottom + 1) continue;
      } else {
        // These are the fractions of the edge at which it crosses the widened band. For a band
        // from 40 to 80, an edge from y 0 to 100 gives 0.39 and 0.81. The smaller is taken first,
        // since an edge may run either way.
        const double ta = (top - 1 - p.y()) / (q.y() - p.y()), tb = (bottom + 1 - p.y()) / (q.y() - p.y());
        t0 = std::max(0.0, std::min(ta, tb));
        t1 = std::min(1.0, std::max(ta, tb));
        if (t0 > t1) continue;
      }
      // Along a straight edge x changes evenly, so its extremes within the band lie at the two cut
      // ends.
      for (double t : {t0, t1}) {
        const double x = p.x() + (q.x() - p.x()) * t;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    // If no edge reached the band, left is still infinite and the band is dropped.
    if (left <= right) pieces.emplace_back(QPointF(left - 1, top), QPointF(right + 1, bottom));
  }
  return pieces;
}

// The margins take in the pen and smoothing around each shape. Those of rectangles, ellipses and
// strokes exceed the half width that a pen reaches outward; an arrow is filled without a pen and
// needs only 1.
QRectF annotationExtent(const CaptureAnnotation& annotation) {
  const double w = annotation.lineWidth;
  const auto strokeBounds = [&](double width) {
    if (annotation.points.size() < 2) return QRectF();
    QPolygonF line(QList<QPointF>(annotation.points.begin(), annotation.points.end()));
    return line.boundingRect().adjusted(-width, -width, width, width);
  };
  switch (annotation.tool) {
    case CaptureTool::none:
      return {};
    case CaptureTool::rect:
    case CaptureTool::ellipse:
    case CaptureTool::redact:
      return spanned(annotation.start, annotation.end).adjusted(-w - 1, -w - 1, w + 1, w + 1);
    case CaptureTool::arrow: {
      const auto polygon = arrowPolygon(annotation.start, annotation.end, w);
      return polygon ? polygon->boundingRect().adjusted(-1, -1, 1, 1) : QRectF();
    }
    case CaptureTool::pen:
      return strokeBounds(w + 1);
    case CaptureTool::highlighter:
      return strokeBounds(highlighterStrokeWidth(w) + 1);
    case CaptureTool::number: {
      const double r = badgeDiameter(w) / 2 + 2;
      return QRectF(annotation.start - QPointF(r, r), QSizeF(2 * r, 2 * r));
    }
    case CaptureTool::text:
      return textAnnotationBounds(annotation).adjusted(-1, -1, 1, 1);
  }
  return {};
}

// Returns the start point nearest to the given one that keeps the label's box inside the
// selection.
QPointF clampAnnotation(const CaptureAnnotation& annotation, QPointF point,
                        const QRectF& selection) {
  // The limits read with y up, so that a label too tall for the selection keeps to its bottom.
  const QRectF s = selection.normalized();
  const QPointF p = flipVertically(point, s);
  CaptureAnnotation placed = annotation;
  placed.start = placed.end = point;
  const QRectF box = textAnnotationBounds(placed);
  const double half = box.height() / 2;
  // The start lies 5 right of the box's left edge and halfway down it, hence these insets. In a
  // selection from 0 to 200, a box 50 wide lets x run from 5 to 155.
  const double lx = s.left() + 5, ly = s.top() + half;
  // For a label wider than the selection the upper limit would fall below the lower one; raising
  // it keeps the left edge in view.
  const double hx = std::max(lx, s.right() - box.width() + 5);
  const double hy = std::max(ly, s.bottom() - half);
  const QPointF clamped(std::max(lx, std::min(p.x(), hx)), std::max(ly, std::min(p.y(), hy)));
  return flipVertically(clamped, s);
}

}  // namespace quorvane
