/*
 * Turns mouse and key input on one display's canvas into a selection, annotations on it and
 * finally an outcome passed to the host. A press picks one kind of drag (label, resize,
 * annotation, move or new selection), mouseDragged updates it from the values saved at the press,
 * and mouseUp ends it. For partial repaints, a handler takes footprint() before it changes state
 * and calls repaintChanges afterwards, which asks the host to redraw only what differs. Finishing
 * commits open text and any unfinished annotation first, then renders through cropAndAnnotate. If
 * rendering fails, no outcome is sent and the capture stays open.
 */
#include "Quorvane/capture/capture_interaction.h"

#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>

#include "Quorvane/capture/capture_image_output.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

constexpr double kMinSelection = 8;   // smaller drags select nothing
constexpr double kMinResize = 16;     // a resized side never gets thinner
constexpr double kMinRender = 4;      // smaller selections render nothing
constexpr double kHandleReach = 6;    // how far from a handle's centre a press still takes it

CaptureAnnotation newAnnotation(CaptureTool tool, QPointF p, int colorIndex, int widthIndex) {
  CaptureAnnotation a;
  a.tool = tool;
  // Both ends start at the press, so the annotation has no size until a drag moves `end`.
  a.start = a.end = p;
  // Indexes out of range take the nearest entry: 9 becomes 5, and -1 becomes 0.
  a.color = annotationPalette()[std::size_t(std::clamp(colorIndex, 0, 5))];
  a.lineWidth = annotationLineWidths[std::size_t(std::clamp(widthIndex, 0, 2))];
  return a;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// How far the border, the grips and their smoothing reach to either side of a visible
// rectangle's edge; further in or out the edge changes no pixel.
constexpr double kEdgeReach = 7;
// How far a text's dashed outline reaches beyond its label box.
constexpr double kOutlineReach = 5;

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

// What changes on screen when a visible rectangle (the selection, or a hovered window) turns
// from `was` into `is`: the area that changes between dimmed and clear, each edge whose line
// moved along its whole length, an edge that kept its line only where its length changed, and
// the grips that moved. Edges and grips that stayed are left alone.
QRegion rectangleChange(const QRectF& was, const QRectF& is) {
  // The parts covered by both rectangles cancel out. Widening x 0–100 to 0–120 leaves just the
  // strip from 101 to 121, as each rectangle is first grown by 1.
  QRegion changed = QRegion(grown(was, 1).toAlignedRect()).xored(QRegion(grown(is, 1).toAlignedRect()));
  // Each edge as its line and its extent along it.
  struct Edge {
    bool vertical;
    double line, from, to;
  };
  const auto edges = [](const QRectF& r) {
    return std::array<Edge, 4>{{{true, r.left(), r.top(), r.bottom()},
                                {true, r.right(), r.top(), r.bottom()},
                                {false, r.top(), r.left(), r.right()},
                                {false, r.bottom(), r.left(), r.right()}}};
  };
  const auto band = [](bool vertical, double line, double from, double to) {
    // A strip 14 thick around the line, lengthened by 7 at both ends so that corners and the grips
    // on them are covered. With equal ends it becomes a 14 by 14 square.
    const QRectF r = vertical ? QRectF(line - kEdgeReach, from - kEdgeReach, 2 * kEdgeReach, to - from + 2 * kEdgeReach)
                              : QRectF(from - kEdgeReach, line - kEdgeReach, to - from + 2 * kEdgeReach, 2 * kEdgeReach);
    return QRegion(r.toAlignedRect());
  };
  const auto a = edges(was), b = edges(is);
  for (std::size_t i = 0; i < 4; ++i) {
    if (a[i].line != b[i].line) {
      changed += band(a[i].vertical, a[i].line, a[i].from, a[i].to);
      changed += band(b[i].vertical, b[i].line, b[i].from, b[i].to);
      continue;
    }
    // The same line: only its ends can differ.
    if (a[i].from != b[i].from) {
      changed += band(a[i].vertical, a[i].line, std::min(a[i].from, b[i].from), std::max(a[i].from, b[i].from));
    }
    if (a[i].to != b[i].to) {
      changed += band(a[i].vertical, a[i].line, std::min(a[i].to, b[i].to), std::max(a[i].to, b[i].to));
    }
  }
  const auto oldGrips = handlePoints(was), newGrips = handlePoints(is);
  // handlePoints lists the grips in the same order for any rectangle, so equal indexes are the
  // same grip. If just the right side moves, the three left grips stay and are not repainted.
  for (std::size_t i = 0; i < oldGrips.size(); ++i) {
    if (oldGrips[i].second == newGrips[i].second) continue;
    for (const QPointF& p : {oldGrips[i].second, newGrips[i].second}) {
      changed += QRegion(QRectF(p - QPointF(kEdgeReach, kEdgeReach), QSizeF(2 * kEdgeReach, 2 * kEdgeReach)).toAlignedRect());
    }
  }
  return changed;
}

// The tools that collect points during a drag. The other dragged tools just move their end.
bool isStroke(CaptureTool tool) { return tool == CaptureTool::pen || tool == CaptureTool::highlighter; }

}  // namespace

CaptureInteraction::CaptureInteraction(CaptureCanvasHost& host, QRectF frame, QImage image,
                                       CaptureLaunchMode launchMode,
                                       const std::vector<QRectF>& globalWindowRects,
                                       std::optional<QPointF> globalMouse)
    : screenFrame(frame), snapshot(std::move(image)), mode(launchMode), host_(host) {
  const QRectF canvas = bounds();
  for (const QRectF& global : globalWindowRects) {
    // From global to canvas coordinates: on a display starting at x = 1920, a window at 2000 lands
    // at 80. Windows are cut to the canvas, and those that miss it are dropped.
    const QRectF local = global.translated(-screenFrame.topLeft()).intersected(canvas);
    if (!local.isEmpty()) windowRects.push_back(local);
  }
  if (globalMouse && screenFrame.contains(*globalMouse)) {
    hoverMousePoint = *globalMouse - screenFrame.topLeft();
    // The first match wins here and in mouseMoved, so the order of the list decides between
    // overlapping windows.
    for (const QRectF& w : windowRects) {
      if (w.contains(*hoverMousePoint)) {
        hoverWindowRect = w;
        break;
      }
    }
  }
}

std::optional<ResizeHandle> CaptureInteraction::hitResizeHandle(QPointF p, const QRectF& r) {
  // On a small rectangle the reaches overlap and the order of handlePoints decides. With a width
  // of 8, the bottom grips sit at 0, 4 and 8, so a press at 4 on the bottom edge takes bottomLeft.
  for (const auto& [handle, centre] : handlePoints(r)) {
    if (std::abs(p.x() - centre.x()) <= kHandleReach && std::abs(p.y() - centre.y()) <= kHandleReach) {
      return handle;
    }
  }
  return std::nullopt;
}

CanvasDrawState CaptureInteraction::drawState() const {
  CanvasDrawState state;
  state.bounds = bounds();
  // The pointers in the state lead to members of this object, so the state must be used before the
  // object goes away or the active annotation is reset.
  state.snapshot = snapshot.isNull() ? nullptr : &snapshot;
  state.selectionRect = selectionRect;
  state.hoverWindowRect = hoverWindowRect;
  state.hoverMousePoint = hoverMousePoint;
  state.isDraggingSelection = isDraggingSelection;
  state.activeResizeHandle = activeResizeHandle;
  state.annotations = annotations;
  state.activeAnnotation = activeAnnotation ? &*activeAnnotation : nullptr;
  state.draggingAnnotationIndex = draggingAnnotationIndex;
  state.hoveredTextAnnotationIndex = hoveredTextAnnotationIndex;
  state.editingTextAnnotationIndex = editingTextAnnotationIndex;
  state.mosaicTileCache = &mosaicTileCache;
  return state;
}

CaptureInteraction::Footprint CaptureInteraction::footprint() const {
  Footprint f;
  const QRectF canvas = bounds();
  // A selection hides the hovered window, even though hoverWindowRect may still be set.
  f.visible = selectionRect ? selectionRect : hoverWindowRect;
  if (f.visible) f.sizeLabel = grown(sizeLabelRect(*f.visible, canvas), 1);
  // The loupe is shown while an edge is being chosen: before there is a selection, while one is
  // dragged out, and while one is resized.
  if ((!selectionRect || isDraggingSelection || activeResizeHandle) && hoverMousePoint && !snapshot.isNull()) {
    f.loupe = loupeArea(*hoverMousePoint, canvas);
    f.pointer = *hoverMousePoint;
  }
  for (const auto& index : {draggingAnnotationIndex, hoveredTextAnnotationIndex}) {
    // A label being edited has no outline, because the text field stands in its place.
    if (!validIndex(index) || index == editingTextAnnotationIndex) continue;
    const QRectF box = textAnnotationBounds(annotations[*index]);
    if (!box.isNull()) f.outlines.push_back(grown(box, kOutlineReach));
  }
  if (activeAnnotation) {
    f.active = annotationExtent(*activeAnnotation);
    f.activePieces = annotationPieces(*activeAnnotation);
    // Kept besides the extent, because a new point inside the stroke's old extent would leave the
    // extent unchanged.
    f.activePoints = activeAnnotation->points.size();
  }
  return f;
}

void CaptureInteraction::repaintChanges(const Footprint& before) {
  // `before` must have been taken ahead of the change; taken later, both footprints would match
  // and nothing would be repainted.
  const Footprint after = footprint();
  if (before.visible != after.visible) {
    if (before.visible && after.visible) {
      for (const QRect& r : rectangleChange(*before.visible, *after.visible)) host_.redrawArea(QRectF(r));
    } else {
      // With a rectangle on one side only, it has appeared or vanished, so its whole area is
      // repainted.
      for (const auto& v : {before.visible, after.visible}) {
        if (v) host_.redrawArea(grown(*v, kEdgeReach));
      }
    }
  }
  const auto moved = [&](const std::optional<QRectF>& was, const std::optional<QRectF>& is, bool changed) {
    if (!changed) return;
    if (was) host_.redrawArea(*was);
    if (is) host_.redrawArea(*is);
  };
  // The size label's text changes with the rectangle even where its box stays.
  moved(before.sizeLabel, after.sizeLabel, before.visible != after.visible);
  // So does the loupe's content with the pointer.
  moved(before.loupe, after.loupe, before.loupe != after.loupe || before.pointer != after.pointer);
  if (before.outlines != after.outlines) {
    for (const QRectF& r : before.outlines) host_.redrawArea(r);
    for (const QRectF& r : after.outlines) host_.redrawArea(r);
  }
  if (before.active != after.active || before.activePoints != after.activePoints) {
    if (activeAnnotation && isStroke(activeAnnotation->tool) && before.activePoints > 0 &&
        after.activePoints > before.activePoints) {
      // A stroke only grows at its end: the new segments and the join before them.
      CaptureAnnotation tail = *activeAnnotation;
      // The last old point stays as the start of the new part. Going from 5 points to 7 drops the
      // first 4 and leaves 3, which is two new segments.
      tail.points.erase(tail.points.begin(), tail.points.begin() + std::ptrdiff_t(before.activePoints - 1));
      host_.redrawArea(annotationExtent(tail));
    } else {
      // Other shapes can change everywhere as they are dragged, so both their old and new pieces
      // are repainted. This also covers an annotation that has just begun.
      for (const QRectF& r : before.activePieces) host_.redrawArea(r);
      for (const QRectF& r : after.activePieces) host_.redrawArea(r);
    }
  }
}

// Repaints the place the annotation has at this moment. To move or alter one, call it before the
// change and again after it, or the old picture stays on screen.
void CaptureInteraction::redrawAnnotation(const CaptureAnnotation& annotation) {
  const QRectF extent = annotationExtent(annotation);
  if (!extent.isNull()) host_.redrawArea(extent);
}

std::optional<std::size_t> CaptureInteraction::textAnnotationIndex(QPointF p) const {
  // Goes backwards, so the label added last wins where labels overlap. The test comes before the
  // decrement, which keeps the unsigned index from wrapping on an empty list.
  for (std::size_t i = annotations.size(); i-- > 0;) {
    const CaptureAnnotation& a = annotations[i];
    if (a.tool != CaptureTool::text || !a.text || a.text->isEmpty()) continue;
    // A margin of 4 on each side makes short labels easier to hit.
    if (textAnnotationBounds(a).adjusted(-4, -4, 4, 4).contains(p)) return i;
  }
  return std::nullopt;
}

void CaptureInteraction::mouseMoved(QPointF p) {
  const Footprint before = footprint();
  hoverMousePoint = p;
  if (!selectionRect) {
    host_.setCanvasCursor(CanvasCursor::crosshair);
    std::optional<QRectF> w;
    for (const QRectF& r : windowRects) {
      if (r.contains(p)) {
        w = r;
        break;
      }
    }
    // Over the same window only the loupe moves, and only its two places are painted.
    hoverWindowRect = w;
    repaintChanges(before);
    return;
  }
  const QRectF s = *selectionRect;
  // The same condition as in mouseDown, so a label is highlighted exactly when a press would take
  // it.
  if (activeTool == CaptureTool::none || activeTool == CaptureTool::text) {
    const auto h = textAnnotationIndex(p);
    hoveredTextAnnotationIndex = h;
    repaintChanges(before);
    // Checked before tools and grips because a press tries labels first, and the cursor has to
    // announce what the press will do.
    if (h) {
      host_.setCanvasCursor(CanvasCursor::openHand);
      return;
    }
  } else if (hoveredTextAnnotationIndex) {
    hoveredTextAnnotationIndex.reset();
    repaintChanges(before);
  }
  // With a tool active the grips do not respond to a press, so they do not change the cursor
  // either.
  if (activeTool != CaptureTool::none) {
    if (!s.contains(p)) host_.setCanvasCursor(CanvasCursor::arrow);
    else host_.setCanvasCursor(activeTool == CaptureTool::text ? CanvasCursor::iBeam : CanvasCursor::crosshair);
    return;
  }
  if (const auto handle = hitResizeHandle(p, s)) switch (*handle) {
    case ResizeHandle::top:
    case ResizeHandle::bottom: host_.setCanvasCursor(CanvasCursor::resizeUpDown); return;
    case ResizeHandle::left:
    case ResizeHandle::right: host_.setCanvasCursor(CanvasCursor::resizeLeftRight); return;
    case ResizeHandle::topLeft:
    case ResizeHandle::topRight:
    case ResizeHandle::bottomLeft:
    case ResizeHandle::bottomRight: host_.setCanvasCursor(CanvasCursor::crosshair); return;
  }
  host_.setCanvasCursor(s.contains(p) ? CanvasCursor::openHand : CanvasCursor::arrow);
}

void CaptureInteraction::mouseExited() {
  const Footprint before = footprint();
  hoverMousePoint.reset();
  // With a selection present the hovered window is not shown, so it is left as it is.
  if (!selectionRect) hoverWindowRect.reset();
  repaintChanges(before);
}

void CaptureInteraction::startNewSelection(QPointF p) {
  // Comes before the lists are cleared, because switching tools commits open text into
  // annotations; in the other order that text would survive into the new selection.
  selectTool(CaptureTool::none);
  annotations.clear();
  redoStack.clear();
  // hoverWindowRect is kept on purpose by this step: mouseUp falls back to it when the press turns
  // out to be a click on a window.
  selectionRect.reset();
  dragStart = p;
  isDraggingSelection = true;
  host_.hideToolbars();
  host_.redraw();
}

void CaptureInteraction::mouseDown(QPointF p, int clickCount) {
  const Footprint before = footprint();
  hoverMousePoint = p;
  // While text is being typed, the first press elsewhere just commits it. It starts no drag and no
  // selection.
  if (inlineTextOpen) {
    endInlineTextEditing(true);
    return;
  }
  const bool textOrNone = activeTool == CaptureTool::none || activeTool == CaptureTool::text;
  if (selectionRect && textOrNone) {
    if (auto i = textAnnotationIndex(p)) {
      if (clickCount == 2) {
        beginInlineText(*i, false, annotations[*i].start);
      } else {
        draggingAnnotationIndex = i;
        // The start position and the press point are saved, so each drag step is worked out from
        // the total travel and not from the step before.
        draggingAnnotationOrigin = annotations[*i].start;
        dragStart = p;
        host_.setCanvasCursor(CanvasCursor::closedHand);
        repaintChanges(before);
      }
      return;
    }
  }
  if (!selectionRect) return startNewSelection(p);
  const QRectF s = *selectionRect;
  // Tested before grips and moving, which would otherwise take the second click. A double click on
  // a label never gets here, as it opens the label for editing above.
  if (clickCount == 2 && s.contains(p) && activeTool == CaptureTool::none) {
    finishWithImage(ImageOutcome::copy);
    return;
  }
  if (activeTool == CaptureTool::none) {
    // Grips come before moving because they reach 6 units into the selection, where contains(p) is
    // true as well.
    if (auto handle = hitResizeHandle(p, s)) {
      activeResizeHandle = handle;
      moveOriginRect = s;
      dragStart = p;
      repaintChanges(before);
      return;
    }
    if (s.contains(p)) {
      isMovingSelection = true;
      dragStart = p;
      moveOriginRect = s;
      host_.setCanvasCursor(CanvasCursor::closedHand);
      return;
    }
  } else if (s.contains(p)) {
    if (activeTool == CaptureTool::text) {
      // The index is ignored for a new label; the annotation is created when the field closes with
      // text in it.
      beginInlineText(0, true, p);
      return;
    }
    CaptureAnnotation a = newAnnotation(activeTool, p, selectedColorIndex, selectedWidthIndex);
    if (activeTool == CaptureTool::number) {
      // The next number is the count of those present plus one: with 1 and 2 placed, this is 3.
      // After undoing 3, a new one is 3 again, and clearing redoStack below keeps the undone 3
      // from coming back beside it.
      a.number = int(std::count_if(annotations.begin(), annotations.end(),
                                   [](const auto& x) { return x.tool == CaptureTool::number; })) + 1;
      annotations.push_back(std::move(a));
      redoStack.clear();
      redrawAnnotation(annotations.back());
      return;
    }
    if (isStroke(activeTool)) a.points = {p};
    a.redactStyle = redactStyle;
    // Held apart from the annotations until mouseUp, when commitActiveAnnotation decides whether
    // it is big enough to keep.
    activeAnnotation = std::move(a);
    repaintChanges(before);
    return;
  }
  if (!annotations.empty()) {
    // A stray click must not throw the marks away.
    if (activeTool != CaptureTool::none) selectTool(CaptureTool::none);
    host_.showStatusBanner(localized("右键可清除当前选区并重新框选",
                                     "Right-click to clear selection and re-capture"), 1.6);
    return;
  }
  // Reached by a press outside a selection that carries no annotations; there is nothing to lose,
  // so it starts over.
  startNewSelection(p);
}

void CaptureInteraction::mouseDragged(QPointF p) {
  const Footprint before = footprint();
  hoverMousePoint = p;
  if (validIndex(draggingAnnotationIndex) && dragStart && selectionRect) {
    CaptureAnnotation& a = annotations[*draggingAnnotationIndex];
    // Clamps a position derived from the origin. If the pointer leaves the selection and returns,
    // the label is back under it at once, with no drift from earlier clamping.
    const QPointF anchor = clampAnnotation(a, draggingAnnotationOrigin + (p - *dragStart), *selectionRect);
    // Once for the place being left, then again for the new one after the move.
    redrawAnnotation(a);
    a.start = a.end = anchor;
    redrawAnnotation(a);
    repaintChanges(before);
    return;
  }
  if (activeResizeHandle) {
    // Starts from the rectangle at the press, so turning over works in both directions. With sides
    // at 100 and 200, dragging the right grip to 60 gives 60 to 100; dragging it to 105 gives a
    // width of 16, from 100 to 116.
    double left = moveOriginRect.left(), right = moveOriginRect.right();
    double top = moveOriginRect.top(), bottom = moveOriginRect.bottom();
    switch (*activeResizeHandle) {
      case ResizeHandle::topLeft: left = p.x(); top = p.y(); break;
      case ResizeHandle::top: top = p.y(); break;
      case ResizeHandle::topRight: right = p.x(); top = p.y(); break;
      case ResizeHandle::left: left = p.x(); break;
      case ResizeHandle::right: right = p.x(); break;
      case ResizeHandle::bottomLeft: left = p.x(); bottom = p.y(); break;
      case ResizeHandle::bottom: bottom = p.y(); break;
      case ResizeHandle::bottomRight: right = p.x(); bottom = p.y(); break;
    }
    // Past the opposite edge the rectangle turns over.
    const QRectF r(std::min(left, right), std::min(top, bottom),
                   std::max(std::abs(right - left), kMinResize), std::max(std::abs(bottom - top), kMinResize));
    const QRectF clipped = r.intersected(bounds());
    // Clipped away entirely (dragged off the display): keep the last good selection.
    if (!clipped.isEmpty()) selectionRect = clipped;
    host_.layoutToolbars();
    repaintChanges(before);
    return;
  }
  if (activeAnnotation) {
    activeAnnotation->end = p;
    auto& points = activeAnnotation->points;
    // Points closer than 2 units to the last one are left out, which keeps slow strokes short.
    // `end` still follows the pointer.
    if (isStroke(activeAnnotation->tool) && (points.empty() || distance(points.back(), p) >= 2)) {
      points.push_back(p);
    }
    repaintChanges(before);
  } else if (isMovingSelection && dragStart) {
    // Moves the rectangle saved at the press by the total travel. placeSelection limits it and
    // does its own repainting.
    placeSelection(moveOriginRect.translated(p - *dragStart));
  } else if (isDraggingSelection && dragStart) {
    // The drag may run in any direction from the press; normalizing gives a positive width and
    // height.
    selectionRect = QRectF(*dragStart, p).normalized();
    repaintChanges(before);
  }
}

void CaptureInteraction::placeSelection(QRectF r) {
  const Footprint before = footprint();
  // Moved, never resized: kept whole on the display.
  const QRectF canvas = bounds();
  // Limits the left edge so that the right one stays on the canvas: 300 wide on a canvas of 1000,
  // x = 850 becomes 700. The outer max comes last, so a rectangle wider than the canvas starts at
  // 0.
  r.moveLeft(std::max(0.0, std::min(r.x(), canvas.width() - r.width())));
  r.moveTop(std::max(0.0, std::min(r.y(), canvas.height() - r.height())));
  selectionRect = r;
  host_.layoutToolbars();
  repaintChanges(before);
}

void CaptureInteraction::mouseUp() {
  const Footprint before = footprint();
  if (draggingAnnotationIndex) {
    draggingAnnotationIndex.reset();
    dragStart.reset();
    host_.setCanvasCursor(CanvasCursor::openHand);
    repaintChanges(before);
    return;
  }
  if (activeResizeHandle) {
    activeResizeHandle.reset();
    dragStart.reset();
    host_.layoutToolbars();
    repaintChanges(before);
    return;
  }
  if (activeAnnotation) {
    // Does its own repainting, for a kept annotation as well as for a dropped one.
    commitActiveAnnotation();
    return;
  }
  if (isMovingSelection) {
    isMovingSelection = false;
    dragStart.reset();
    host_.setCanvasCursor(CanvasCursor::openHand);
    host_.layoutToolbars();
    return;
  }
  // A release without a drag of ours, such as the one after a press that only closed the text
  // field, changes nothing.
  if (!isDraggingSelection) return;
  isDraggingSelection = false;
  dragStart.reset();
  // A drag may end beyond the display's edge: what is selected is what lies on this display.
  std::optional<QRectF> candidate;
  if (selectionRect) {
    const QRectF clipped = selectionRect->intersected(bounds());
    // Both sides must reach 8 after clipping. A drag of 200 by 5 does not count and is treated
    // like a click.
    if (clipped.width() >= kMinSelection && clipped.height() >= kMinSelection) candidate = clipped;
  }
  // A click, or a drag that is too small, selects the hovered window.
  if (!candidate && hoverWindowRect) candidate = hoverWindowRect;
  if (!candidate || candidate->width() < kMinSelection || candidate->height() < kMinSelection) {
    selectionRect.reset();
    repaintChanges(before);
    return;
  }
  selectionRect = candidate;
  // Two of the modes finish as soon as the selection is made. Freeze keeps the canvas open for
  // annotating and shows the toolbars.
  switch (mode) {
    case CaptureLaunchMode::translate: return finishWithRect(false);
    case CaptureLaunchMode::ocr: return finishWithImage(ImageOutcome::ocr);
    case CaptureLaunchMode::freeze:
      host_.layoutToolbars();
      repaintChanges(before);
      return;
  }
}

void CaptureInteraction::clearSelection() {
  selectionRect.reset();
  annotations.clear();
  redoStack.clear();
  host_.hideToolbars();
  host_.setCanvasCursor(CanvasCursor::crosshair);
  host_.redraw();
}

void CaptureInteraction::rightMouseDown() {
  // Each right click undoes one layer: it drops the text being typed, then switches the tool off,
  // then clears the selection, and with none of these left cancels the capture.
  if (inlineTextOpen) return endInlineTextEditing(false);
  if (activeTool != CaptureTool::none) return selectTool(CaptureTool::none);
  if (!selectionRect) return host_.finish({CaptureOutcome::Cancelled{}});
  clearSelection();
}

void CaptureInteraction::beginInlineText(std::size_t index, bool isNew, QPointF point) {
  endInlineTextEditing(true);
  editingTextAnnotationIndex = isNew ? std::nullopt : std::optional<std::size_t>(index);
  inlineTextPoint = point;
  // Points into annotations, so that list must not grow or shrink until this function is done with
  // it.
  const CaptureAnnotation* edited = validIndex(editingTextAnnotationIndex)
                                        ? &annotations[*editingTextAnnotationIndex] : nullptr;
  InlineTextRequest request;
  const double lineWidth = edited ? edited->lineWidth : annotationLineWidths[std::size_t(std::clamp(selectedWidthIndex, 0, 2))];
  // Typed in the label's own font, so the text keeps its size when it is placed.
  request.fontSize = textFontSize(lineWidth);
  // Room around the text. A new label at width index 1 gets 3 + 13 + 14 = 30.
  const double h = (edited ? request.fontSize : selectedWidthIndex * 3 + 13) + 14;
  // The field's bottom-up placement rules, turned around for the screen.
  const QRectF canvas = bounds();
  // Centres the field on the point. On a canvas 800 high, y = 300 turns into 500 and the field
  // starts at 485 with a height of 30; turned back it covers 285 to 315.
  double x = point.x(), y = flipVertically(point, canvas).y() - h / 2;
  if (selectionRect) {
    const QRectF s = flipVertically(*selectionRect, canvas);
    // 222 is the field's width of 220 plus a margin of 2. In a narrower selection the outer max
    // wins, so the field begins 2 inside the left edge and extends past the right one.
    x = std::max(s.left() + 2, std::min(x, s.right() - 222));
    y = std::max(s.top() + 2, std::min(y, s.bottom() - h - 2));
  }
  request.frame = flipVertically(QRectF(x, y, 220, h), canvas);
  request.color = edited ? edited->color : annotationPalette()[std::size_t(std::clamp(selectedColorIndex, 0, 5))];
  request.text = edited && edited->text ? *edited->text : QString();
  // An existing label opens with its text selected, so typing replaces it.
  request.selectAll = edited != nullptr;
  inlineTextOpen = true;
  if (edited) redrawAnnotation(*edited);  // the field stands in its place
  host_.openTextField(request);
  host_.requestKeyForText();
}

void CaptureInteraction::endInlineTextEditing(bool commit) {
  if (!inlineTextOpen) return;
  const Footprint before = footprint();
  // Read and closed in one call. Text of nothing but spaces is trimmed to empty and treated as no
  // text.
  const QString text = host_.closeTextField().trimmed();
  const auto index = editingTextAnnotationIndex;
  // Cleared before anything is repainted, so the label counts as visible again and a further call
  // to this function returns at once.
  inlineTextOpen = false;
  editingTextAnnotationIndex.reset();
  if (!commit) {
    if (validIndex(index)) redrawAnnotation(annotations[*index]);  // shown again as it was
    repaintChanges(before);
    return;
  }
  if (!validIndex(index)) {
    // A new label left empty adds nothing, and the redo list is kept.
    if (text.isEmpty()) return;
    CaptureAnnotation a = newAnnotation(CaptureTool::text, inlineTextPoint, selectedColorIndex, selectedWidthIndex);
    a.text = text;
    // The text is set before clamping, so clampAnnotation is handed the label as it will be shown.
    if (selectionRect) a.start = a.end = clampAnnotation(a, a.start, *selectionRect);
    annotations.push_back(std::move(a));
    redrawAnnotation(annotations.back());
  } else if (text.isEmpty()) {
    // An existing label emptied by the user is removed. Its area is requested while the entry
    // still exists.
    redrawAnnotation(annotations[*index]);
    annotations.erase(annotations.begin() + std::ptrdiff_t(*index));
  } else {
    CaptureAnnotation& a = annotations[*index];
    // The new text may take up a different area, so the old place is repainted here and the new
    // one below.
    redrawAnnotation(a);
    a.text = text;
    if (selectionRect) a.start = a.end = clampAnnotation(a, a.start, *selectionRect);
    redrawAnnotation(a);
  }
  redoStack.clear();
  repaintChanges(before);
}

void CaptureInteraction::selectTool(CaptureTool tool) {
  // Switching tools keeps what was typed; only a right click or discard drops it.
  endInlineTextEditing(true);
  activeTool = tool;
  host_.toolChanged(tool);
  host_.layoutToolbars();
}

void CaptureInteraction::commitActiveAnnotation() {
  if (!activeAnnotation) return;
  CaptureAnnotation a = std::move(*activeAnnotation);
  // Reset before the redraw request, so the annotation is no longer drawn as the active one.
  activeAnnotation.reset();
  bool keep = false;
  switch (a.tool) {
    case CaptureTool::pen:
    // One point means the pointer did not move far enough to add a second, so there is no line to
    // keep.
    case CaptureTool::highlighter: keep = a.points.size() > 1; break;
    case CaptureTool::redact:
      // A redaction needs extent on both axes, while a line-like shape below is judged by its
      // length: a drag of 3 by 3 is 4.24 long and is kept, one of 2 by 3 is 3.6 and is dropped.
      keep = std::abs(a.end.x() - a.start.x()) > 1 && std::abs(a.end.y() - a.start.y()) > 1;
      break;
    case CaptureTool::rect:
    case CaptureTool::ellipse:
    case CaptureTool::arrow: keep = distance(a.start, a.end) > 4; break;
    // Numbers are stored at the press and text goes through the field, so neither arrives here.
    default: break;
  }
  // Needed in both cases, since a dropped annotation has to vanish from the screen.
  redrawAnnotation(a);
  if (keep) {
    annotations.push_back(std::move(a));
    redoStack.clear();
  }
}

void CaptureInteraction::moveLastAnnotation(std::vector<CaptureAnnotation>& from,
                                            std::vector<CaptureAnnotation>& to) {
  if (from.empty()) return;
  const Footprint before = footprint();
  // Asked for while the entry is still in `from`; after the move its contents are gone.
  redrawAnnotation(from.back());
  // The last entry goes to the end of the other list, so calling this again with the lists swapped
  // puts it back where it was.
  to.push_back(std::move(from.back()));
  from.pop_back();
  repaintChanges(before);
}

std::optional<QImage> CaptureInteraction::renderSelection() {
  if (snapshot.isNull() || !selectionRect) return std::nullopt;
  const QRectF s = selectionRect->intersected(bounds());
  if (s.width() < kMinRender || s.height() < kMinRender) return std::nullopt;
  // Must come before the check for annotations below, or a shape still being drawn would be
  // missing from the image.
  commitActiveAnnotation();
  AnnotationDrawer drawer;
  // Left empty when there is nothing to draw, which lets cropAndAnnotate return the plain cut. The
  // captured `this` is used only during that call.
  if (!annotations.empty()) drawer = [this](QPainter& painter, QPointF offset) {
    drawAllAnnotations(painter, offset);
  };
  auto image = cropAndAnnotate(snapshot, drawer, bounds(), s);
  if (!image) {
    host_.showStatusBanner(localizedDescription(image.error()), 2.6);
    return std::nullopt;
  }
  return *image;
}

void CaptureInteraction::finishWithImage(ImageOutcome kind) {
  // Puts open text among the annotations before the image is rendered.
  endInlineTextEditing(true);
  auto image = renderSelection();
  if (!image) return;
  switch (kind) {
    case ImageOutcome::copy: return host_.finish({CaptureOutcome::Copy{std::move(*image)}});
    case ImageOutcome::save: return host_.finish({CaptureOutcome::Save{std::move(*image)}});
    case ImageOutcome::ocr: return host_.finish({CaptureOutcome::Ocr{std::move(*image)}});
    case ImageOutcome::aiExplain: return host_.finish({CaptureOutcome::AiExplain{std::move(*image)}});
  }
}

void CaptureInteraction::finishWithRect(bool pin) {
  endInlineTextEditing(true);
  if (!selectionRect) return;
  auto image = renderSelection();
  if (!image) return;
  // Clipped in the same way as in renderSelection, so the rectangle sent along matches the area of
  // the image.
  const QRectF global = globalRect(selectionRect->intersected(bounds()));
  if (pin) return host_.finish({CaptureOutcome::Pin{std::move(*image), global}});
  host_.finish({CaptureOutcome::Translate{std::move(*image), global}});
}

void CaptureInteraction::copyColor(bool rgb) {
  // The caller must have checked that the pointer is known and that it lies on a readable pixel,
  // as handleCanvasKey does; both values are used here without a test.
  const auto color = sampleColor(snapshot, *hoverMousePoint, bounds());
  const QString text = rgb ? color->rgbText() : color->hexText();
  host_.copyText(text);
  host_.showStatusBanner(localized("已复制色值 ", "Copied color ") + text.toStdString(), 1.6);
}

void CaptureInteraction::handleCanvasKey(const CanvasKey& key) {
  using Special = CanvasKey::Special;
  const QString& t = key.text;
  // Unlike a right click, Escape cancels the whole capture in one step, whatever is selected.
  if (key.special == Special::escape) return host_.finish({CaptureOutcome::Cancelled{}});
  if (key.command) {
    if (t == "z") return key.shift ? redo() : undo();
    if (t == "a") {
      // Selects the whole canvas and keeps existing annotations. The full redraw makes a footprint
      // unnecessary.
      selectionRect = bounds();
      host_.layoutToolbars();
      host_.redraw();
      return;
    }
    if (t == "c" && selectionRect) return finishWithImage(ImageOutcome::copy);
    if (t == "s" && selectionRect) return finishWithImage(ImageOutcome::save);
  }
  if (key.special == Special::enter || key.special == Special::keypadEnter) {
    if (selectionRect) finishWithImage(ImageOutcome::copy);
    return;
  }
  // Stops other command combinations here, so that they do not act as the plain letters below.
  if (key.command) return;
  // The trial sample makes sure copyColor will find a colour. Off the image, the key falls through
  // and does nothing.
  if (t == "c" && !key.control && !key.option && hoverMousePoint && !snapshot.isNull() &&
      sampleColor(snapshot, *hoverMousePoint, bounds())) {
    return copyColor(key.shift);
  }
  const bool arrow = key.special == Special::left || key.special == Special::right ||
                     key.special == Special::up || key.special == Special::down;
  // Handled before the modifier check below, because Shift is allowed here and raises the step
  // from 1 to 10.
  if (arrow && selectionRect) {
    const double step = key.shift ? 10 : 1;
    QRectF r = *selectionRect;
    switch (key.special) {
      case Special::left: r.translate(-step, 0); break;
      case Special::right: r.translate(step, 0); break;
      case Special::up: r.translate(0, -step); break;
      default: r.translate(0, step); break;
    }
    // Keeps the moved rectangle on the canvas, so an arrow pressed at the edge has no effect.
    placeSelection(r);
    return;
  }
  if (key.anyModifier() || !selectionRect) return;
  if (t.size() == 1 && t[0] >= '1' && t[0] <= '8') {
    // The digit is the tool's raw value, so '3' selects CaptureTool(3). These values have to stay
    // in step with the keys. Pressing the active tool's digit again switches it off.
    const auto tool = CaptureTool(t[0].unicode() - '0');
    return selectTool(activeTool == tool ? CaptureTool::none : tool);
  }
  if (t == "p") return finishWithRect(true);
  if (t == "o") return finishWithImage(ImageOutcome::ocr);
  if (t == "t") return finishWithRect(false);
}

void CaptureInteraction::drawAllAnnotations(QPainter& painter, QPointF offset) const {
  // The namespace is spelled out because the plain name would find this member function instead.
  quorvane::drawAllAnnotations(painter, drawState(), offset);
}

void CaptureInteraction::discard() {
  if (!inlineTextOpen) return;
  // The typed text is ignored and the annotations stay as they were. Nothing is repainted.
  host_.closeTextField();
  inlineTextOpen = false;
  editingTextAnnotationIndex.reset();
}

}  // namespace quorvane
