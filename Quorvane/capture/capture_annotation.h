#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;

namespace quorvane {

// Raw values are the toolbar tags and the number keys.
enum class CaptureTool : std::uint8_t {
  none = 0,
  rect = 1,
  ellipse = 2,
  arrow = 3,
  pen = 4,
  highlighter = 5,
  redact = 6,
  number = 7,
  text = 8,
};

enum class RedactStyle : std::uint8_t { mosaic = 0, solidBlack = 1 };

// One annotation, in canvas coordinates (logical, y down). Each kind reads only its fields:
// rect/ellipse/arrow: start, end, color, lineWidth; pen/highlighter: points, color, lineWidth;
// redact: start, end, lineWidth, redactStyle; number: start, number, color, lineWidth;
// text: start (left edge, vertical centre), text, color, lineWidth.
struct CaptureAnnotation {
  CaptureTool tool = CaptureTool::none;
  QPointF start;
  QPointF end;
  QColor color;
  double lineWidth = 3.6;
  std::vector<QPointF> points;
  RedactStyle redactStyle = RedactStyle::mosaic;
  std::optional<QString> text;
  std::optional<int> number;  // absent is drawn as 1
};

// The six annotation colours; index 0 is the default.
const std::array<QColor, 6>& annotationPalette();
// The three line widths; index 1 is the default.
inline constexpr std::array<double, 3> annotationLineWidths{2.2, 3.6, 5.8};

// Sizes that follow from a line width.
inline constexpr double highlighterStrokeWidth(double w) { return w * 4.2; }
inline constexpr double mosaicBlockSize(double w) { return w * 1.6 + 6; }
inline constexpr double badgeDiameter(double w) { return w * 1.4 + 22; }
inline constexpr double badgeFontSize(double w) { return badgeDiameter(w) * 0.54; }
inline constexpr double textFontSize(double w) { return w * 1.6 + 12; }

// Downsampled tiles of redacted regions, so redrawing an unchanged mosaic is cheap. Emptied
// whenever a new tile would make it hold more than `capacity` entries.
class MosaicTileCache {
 public:
  static constexpr std::size_t capacity = 49;

  // The tile for `rect` (canvas coordinates) at `blockSize`, made from `snapshot` on a miss;
  // none when no tile can be made (nothing is cached then).
  std::optional<QImage> tile(const QImage& snapshot, const QRectF& bounds, const QRectF& rect,
                             double blockSize);
  void clear() { tiles_.clear(); }
  std::size_t size() const { return tiles_.size(); }

 private:
  struct Key {
    double x, y, width, height, blockSize;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  std::unordered_map<Key, QImage, KeyHash> tiles_;
};

// What mosaics are cut from: the canvas's frozen image over its bounds, and its tile cache.
// Without a snapshot every mosaic is drawn solid black.
struct MosaicSource {
  const QImage* snapshot = nullptr;
  QRectF bounds;
  MosaicTileCache* cache = nullptr;
};

// Draws one annotation with every coordinate reduced by `offset`. The canvas passes (0, 0);
// the exported image passes the offset cropAndAnnotate hands its drawer.
void drawAnnotation(QPainter& painter, const CaptureAnnotation& annotation, QPointF offset,
                    const MosaicSource& mosaics);

// The filled tapered arrow from `from` (tail) to `to` (tip).
void drawArrow(QPainter& painter, const QColor& color, QPointF from, QPointF to,
               double lineWidth);
// Its outline: none when the arrow is 2 points long or shorter.
std::optional<QPolygonF> arrowPolygon(QPointF from, QPointF to, double lineWidth);
// Head length of an arrow `length` long.
double arrowHeadLength(double length, double lineWidth);

// The white label box of a text annotation, shifted by `offset`; the null rectangle for any
// other kind or an empty text.
QRectF textAnnotationBounds(const CaptureAnnotation& annotation, QPointF offset = {});

// What drawing the annotation can touch (canvas coordinates, a little generous), for
// repainting only what changed; the null rectangle when it draws nothing.
QRectF annotationExtent(const CaptureAnnotation& annotation);
// The same in a few pieces where that covers much less: a long slanted arrow in bands across
// it, each as wide as the arrow is there. None when it draws nothing.
std::vector<QRectF> annotationPieces(const CaptureAnnotation& annotation);

// Where to put a text annotation's anchor near `point` so that its label stays inside
// `selection`; a label wider or taller than the selection keeps to its left and bottom edges.
QPointF clampAnnotation(const CaptureAnnotation& annotation, QPointF point,
                        const QRectF& selection);

}  // namespace quorvane
