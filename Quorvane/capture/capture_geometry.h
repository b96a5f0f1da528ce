#pragma once

#include <QPointF>
#include <QRectF>
#include <array>
#include <cstdint>
#include <utility>

namespace quorvane {

// The canvas works in Qt's logical coordinates: origin at the display's top-left, y down.
// Placement rules are written with y up (origin bottom-left) so their numbers read as stated;
// these turn one form into the other across `bounds`. Each is its own inverse.
inline QPointF flipVertically(const QPointF& point, const QRectF& bounds) {
  return {point.x(), bounds.top() + bounds.bottom() - point.y()};
}
inline QRectF flipVertically(const QRectF& rect, const QRectF& bounds) {
  return {rect.x(), bounds.top() + bounds.bottom() - rect.y() - rect.height(), rect.width(),
          rect.height()};
}

// The eight grips of a selection. Raw values are fixed.
enum class ResizeHandle : std::uint8_t {
  topLeft = 0,
  top = 1,
  topRight = 2,
  left = 3,
  right = 4,
  bottomLeft = 5,
  bottom = 6,
  bottomRight = 7,
};

// Where each grip sits on `rect` as the user sees it (bottom = larger y), in hit-test order:
// bottom row first, then the middle, then the top row.
inline std::array<std::pair<ResizeHandle, QPointF>, 8> handlePoints(const QRectF& rect) {
  const double midX = rect.center().x(), midY = rect.center().y();
  return {{{ResizeHandle::bottomLeft, {rect.left(), rect.bottom()}},
           {ResizeHandle::bottom, {midX, rect.bottom()}},
           {ResizeHandle::bottomRight, {rect.right(), rect.bottom()}},
           {ResizeHandle::left, {rect.left(), midY}},
           {ResizeHandle::right, {rect.right(), midY}},
           {ResizeHandle::topLeft, {rect.left(), rect.top()}},
           {ResizeHandle::top, {midX, rect.top()}},
           {ResizeHandle::topRight, {rect.right(), rect.top()}}}};
}

}  // namespace quorvane
