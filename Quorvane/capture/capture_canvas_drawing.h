#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "Quorvane/capture/capture_annotation.h"
#include "Quorvane/capture/capture_geometry.h"

class QPainter;
class QRegion;

namespace quorvane {

// The frozen display prepared once per capture for painting at the canvas's device density:
// the plain image and a dimmed copy, so a paint only copies pixels and never scales or dims.
class CanvasBackdrop {
 public:
  CanvasBackdrop() = default;
  // `canvasSize` in logical points; `devicePixelRatio` of the display the canvas is on.
  CanvasBackdrop(const QImage& snapshot, QSizeF canvasSize, double devicePixelRatio);

  bool isNull() const { return plain_.isNull(); }
  // Paints `area`: dimmed everywhere except inside `clear`.
  void draw(QPainter& painter, const QRectF& area, const std::optional<QRectF>& clear) const;
  void draw(QPainter& painter, const QRegion& area, const std::optional<QRectF>& clear) const;

 private:
  QImage plain_, dimmed_;
};

// Committed pen and highlighter strokes, drawn once at the display's density and then copied:
// filling a long stroke costs far more than copying its pixels. Emptied when full.
class StrokeSpriteCache {
 public:
  static constexpr std::size_t capacity = 64;

  // Draws a pen or highlighter annotation through the cache; false (nothing drawn) when it
  // cannot be cached under this painter's transform, so the caller draws it directly.
  bool draw(QPainter& painter, const CaptureAnnotation& annotation);
  void clear() { sprites_.clear(); }
  std::size_t size() const { return sprites_.size(); }

 private:
  struct Key {
    CaptureTool tool;
    QRgb color;
    double lineWidth, scale;
    std::vector<QPointF> points;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Sprite {
    QImage image;
    QPointF origin;  // logical position of the sprite's top-left pixel
  };
  std::unordered_map<Key, Sprite, KeyHash> sprites_;
};

// Everything one paint of a canvas reads. The canvas keeps the fields; the paint keeps nothing.
struct CanvasDrawState {
  QRectF bounds;                                   // the canvas, logical points
  const QImage* snapshot = nullptr;                // frozen display, device pixels
  const CanvasBackdrop* backdrop = nullptr;        // absent: only the dimming is painted
  std::optional<QRectF> selectionRect;
  std::optional<QRectF> hoverWindowRect;
  std::optional<QPointF> hoverMousePoint;
  bool isDraggingSelection = false;
  std::optional<ResizeHandle> activeResizeHandle;
  std::span<const CaptureAnnotation> annotations;  // committed, in drawing order
  const CaptureAnnotation* activeAnnotation = nullptr;
  std::optional<std::size_t> draggingAnnotationIndex;
  std::optional<std::size_t> hoveredTextAnnotationIndex;
  std::optional<std::size_t> editingTextAnnotationIndex;
  std::optional<QString> statusBanner;
  MosaicTileCache* mosaicTileCache = nullptr;
  StrokeSpriteCache* strokeSpriteCache = nullptr;  // absent: strokes are drawn afresh
};

// One paint of the canvas over `exposed` (logical points; the painter is clipped to it):
// the dimmed backdrop with the selection or hovered window left clear, its border and grips,
// the annotations, the size label, the loupe and the banner. Work outside `exposed` is skipped.
void drawCanvas(QPainter& painter, const CanvasDrawState& state, const QRectF& exposed);
// The same over the whole points of `exposed` (the painter clipped to it), for a paint of
// several changed pieces.
void drawCanvas(QPainter& painter, const CanvasDrawState& state, const QRegion& exposed);

// Draws every committed annotation of `state` shifted by `offset`; the drawer handed to
// cropAndAnnotate when there are annotations.
void drawAllAnnotations(QPainter& painter, const CanvasDrawState& state, QPointF offset);

// Pieces of the paint, also used for placement and partial repaints.
void drawResizeHandles(QPainter& painter, const QRectF& rect);
void drawSizeLabel(QPainter& painter, const QRectF& rect, const QRectF& bounds);
void drawLoupe(QPainter& painter, const QImage& snapshot, QPointF point, const QRectF& bounds);
void drawStatusBanner(QPainter& painter, const QString& text, const QRectF& bounds);

// The size label's text ("640 × 360") and its box for `rect`: above the rectangle, or just
// inside its top edge when there is no room above.
QString sizeLabelText(const QRectF& rect);
QRectF sizeLabelRect(const QRectF& rect, const QRectF& bounds);
// The loupe's 132 × 140 frame for the pointer at `point`: below and to the right of it,
// flipped left near the right edge and above near the bottom edge.
QRectF loupeFrame(QPointF point, const QRectF& bounds);
// The area to repaint for a loupe at `point`: its frame grown by 3 points on every side.
QRectF loupeArea(QPointF point, const QRectF& bounds);
// The image pixels the loupe magnifies (15 × 11), kept inside the image.
QRect loupeSampleRect(const QImage& snapshot, QPointF point, const QRectF& bounds);
// The banner's dark box for `text`, 64 points below the canvas top.
QRectF statusBannerRect(const QString& text, const QRectF& bounds);

}  // namespace quorvane
