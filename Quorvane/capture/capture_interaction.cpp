#include "Quorvane/capture/capture_interaction.h"

#include <algorithm>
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
  a.start = a.end = p;
  a.color = annotationPalette()[std::size_t(std::clamp(colorIndex, 0, 5))];
  a.lineWidth = annotationLineWidths[std::size_t(std::clamp(widthIndex, 0, 2))];
  return a;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

CaptureInteraction::CaptureInteraction(CaptureCanvasHost& host, QRectF frame, QImage image,
                                       CaptureLaunchMode launchMode,
                                       const std::vector<QRectF>& globalWindowRects,
                                       std::optional<QPointF> globalMouse)
    : screenFrame(frame), snapshot(std::move(image)), mode(launchMode), host_(host) {
  const QRectF canvas = bounds();
  for (const QRectF& global : globalWindowRects) {
    const QRectF local = global.translated(-screenFrame.topLeft()).intersected(canvas);
    if (!local.isEmpty()) windowRects.push_back(local);
  }
  if (globalMouse && screenFrame.contains(*globalMouse)) {
    hoverMousePoint = *globalMouse - screenFrame.topLeft();
    for (const QRectF& w : windowRects) {
      if (w.contains(*hoverMousePoint)) {
        hoverWindowRect = w;
        break;
      }
    }
  }
}

std::optional<ResizeHandle> CaptureInteraction::hitResizeHandle(QPointF p, const QRectF& r) {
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

std::optional<std::size_t> CaptureInteraction::textAnnotationIndex(QPointF p) const {
  for (std::size_t i = annotations.size(); i-- > 0;) {
    const CaptureAnnotation& a = annotations[i];
    if (a.tool != CaptureTool::text || !a.text || a.text->isEmpty()) continue;
    if (textAnnotationBounds(a).adjusted(-4, -4, 4, 4).contains(p)) return i;
  }
  return std::nullopt;
}

void CaptureInteraction::mouseMoved(QPointF p) {
  const std::optional<QPointF> previous = hoverMousePoint;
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
    if (w == hoverWindowRect) {
      // Only the loupe moved: repaint its old and new place, not the whole display.
      if (previous) host_.redrawArea(loupeArea(*previous, bounds()));
      host_.redrawArea(loupeArea(p, bounds()));
    } else {
      hoverWindowRect = w;
      host_.redraw();
    }
    return;
  }
  const QRectF s = *selectionRect;
  if (activeTool == CaptureTool::none || activeTool == CaptureTool::text) {
    const auto h = textAnnotationIndex(p);
    if (h != hoveredTextAnnotationIndex) {
      hoveredTextAnnotationIndex = h;
      host_.redraw();
    }
    if (h) {
      host_.setCanvasCursor(CanvasCursor::openHand);
      return;
    }
  } else if (hoveredTextAnnotationIndex) {
    hoveredTextAnnotationIndex.reset();
    host_.redraw();
  }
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
  hoverMousePoint.reset();
  if (!selectionRect) {
    hoverWindowRect.reset();
    host_.redraw();
  }
}

void CaptureInteraction::startNewSelection(QPointF p) {
  selectTool(CaptureTool::none);
  annotations.clear();
  redoStack.clear();
  selectionRect.reset();
  dragStart = p;
  isDraggingSelection = true;
  host_.hideToolbars();
  host_.redraw();
}

void CaptureInteraction::mouseDown(QPointF p, int clickCount) {
  hoverMousePoint = p;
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
        draggingAnnotationOrigin = annotations[*i].start;
        dragStart = p;
        host_.setCanvasCursor(CanvasCursor::closedHand);
        host_.redraw();
      }
      return;
    }
  }
  if (!selectionRect) return startNewSelection(p);
  const QRectF s = *selectionRect;
  if (clickCount == 2 && s.contains(p) && activeTool == CaptureTool::none) {
    finishWithImage(ImageOutcome::copy);
    return;
  }
  if (activeTool == CaptureTool::none) {
    if (auto handle = hitResizeHandle(p, s)) {
      activeResizeHandle = handle;
      moveOriginRect = s;
      dragStart = p;
      host_.redraw();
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
      beginInlineText(0, true, p);
      return;
    }
    CaptureAnnotation a = newAnnotation(activeTool, p, selectedColorIndex, selectedWidthIndex);
    if (activeTool == CaptureTool::number) {
      a.number = int(std::count_if(annotations.begin(), annotations.end(),
                                   [](const auto& x) { return x.tool == CaptureTool::number; })) + 1;
      annotations.push_back(std::move(a));
      redoStack.clear();
      host_.redraw();
      return;
    }
    if (activeTool == CaptureTool::pen || activeTool == CaptureTool::highlighter) a.points = {p};
    a.redactStyle = redactStyle;
    activeAnnotation = std::move(a);
    host_.redraw();
    return;
  }
  if (!annotations.empty()) {
    // A stray click must not throw the marks away.
    if (activeTool != CaptureTool::none) selectTool(CaptureTool::none);
    host_.showStatusBanner(localized("右键可清除当前选区并重新框选",
                                     "Right-click to clear selection and re-capture"), 1.6);
    return;
  }
  startNewSelection(p);
}

void CaptureInteraction::mouseDragged(QPointF p) {
  hoverMousePoint = p;
  if (validIndex(draggingAnnotationIndex) && dragStart && selectionRect) {
    CaptureAnnotation& a = annotations[*draggingAnnotationIndex];
    const QPointF anchor = clampAnnotation(a, draggingAnnotationOrigin + (p - *dragStart), *selectionRect);
    a.start = a.end = anchor;
    host_.redraw();
    return;
  }
  if (activeResizeHandle) {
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
    host_.redraw();
    return;
  }
  if (activeAnnotation) {
    activeAnnotation->end = p;
    auto& points = activeAnnotation->points;
    if ((activeAnnotation->tool == CaptureTool::pen || activeAnnotation->tool == CaptureTool::highlighter) &&
        (points.empty() || distance(points.back(), p) >= 2)) {
      points.push_back(p);
    }
    host_.redraw();
  } else if (isMovingSelection && dragStart) {
    placeSelection(moveOriginRect.translated(p - *dragStart));
  } else if (isDraggingSelection && dragStart) {
    selectionRect = QRectF(*dragStart, p).normalized();
    host_.redraw();
  }
}

void CaptureInteraction::placeSelection(QRectF r) {
  // Moved, never resized: kept whole on the display.
  const QRectF canvas = bounds();
  r.moveLeft(std::max(0.0, std::min(r.x(), canvas.width() - r.width())));
  r.moveTop(std::max(0.0, std::min(r.y(), canvas.height() - r.height())));
  selectionRect = r;
  host_.layoutToolbars();
  host_.redraw();
}

void CaptureInteraction::mouseUp() {
  if (draggingAnnotationIndex) {
    draggingAnnotationIndex.reset();
    dragStart.reset();
    host_.setCanvasCursor(CanvasCursor::openHand);
    host_.redraw();
    return;
  }
  if (activeResizeHandle) {
    activeResizeHandle.reset();
    dragStart.reset();
    host_.layoutToolbars();
    host_.redraw();
    return;
  }
  if (activeAnnotation) {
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
  if (!isDraggingSelection) return;
  isDraggingSelection = false;
  dragStart.reset();
  // A drag may end beyond the display's edge: what is selected is what lies on this display.
  std::optional<QRectF> candidate;
  if (selectionRect) {
    const QRectF clipped = selectionRect->intersected(bounds());
    if (clipped.width() >= kMinSelection && clipped.height() >= kMinSelection) candidate = clipped;
  }
  if (!candidate && hoverWindowRect) candidate = hoverWindowRect;
  if (!candidate || candidate->width() < kMinSelection || candidate->height() < kMinSelection) {
    selectionRect.reset();
    host_.redraw();
    return;
  }
  selectionRect = candidate;
  switch (mode) {
    case CaptureLaunchMode::translate: return finishWithRect(false);
    case CaptureLaunchMode::ocr: return finishWithImage(ImageOutcome::ocr);
    case CaptureLaunchMode::freeze:
      host_.layoutToolbars();
      host_.redraw();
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
  if (inlineTextOpen) return endInlineTextEditing(false);
  if (activeTool != CaptureTool::none) return selectTool(CaptureTool::none);
  if (!selectionRect) return host_.finish({CaptureOutcome::Cancelled{}});
  clearSelection();
}

void CaptureInteraction::beginInlineText(std::size_t index, bool isNew, QPointF point) {
  endInlineTextEditing(true);
  editingTextAnnotationIndex = isNew ? std::nullopt : std::optional<std::size_t>(index);
  inlineTextPoint = point;
  const CaptureAnnotation* edited = validIndex(editingTextAnnotationIndex)
                                        ? &annotations[*editingTextAnnotationIndex] : nullptr;
  InlineTextRequest request;
  request.fontSize = edited ? edited->lineWidth * 1.6 + 12 : selectedWidthIndex * 3 + 13;
  const double h = request.fontSize + 14;
  // The field's bottom-up placement rules, turned around for the screen.
  const QRectF canvas = bounds();
  double x = point.x(), y = flipVertically(point, canvas).y() - h / 2;
  if (selectionRect) {
    const QRectF s = flipVertically(*selectionRect, canvas);
    x = std::max(s.left() + 2, std::min(x, s.right() - 222));
    y = std::max(s.top() + 2, std::min(y, s.bottom() - h - 2));
  }
  request.frame = flipVertically(QRectF(x, y, 220, h), canvas);
  request.color = edited ? edited->color : annotationPalette()[std::size_t(std::clamp(selectedColorIndex, 0, 5))];
  request.text = edited && edited->text ? *edited->text : QString();
  request.selectAll = edited != nullptr;
  inlineTextOpen = true;
  host_.openTextField(request);
  host_.requestKeyForText();
}

void CaptureInteraction::endInlineTextEditing(bool commit) {
  if (!inlineTextOpen) return;
  const QString text = host_.closeTextField().trimmed();
  const auto index = editingTextAnnotationIndex;
  inlineTextOpen = false;
  editingTextAnnotationIndex.reset();
  if (!commit) {
    host_.redraw();
    return;
  }
  if (!validIndex(index)) {
    if (text.isEmpty()) return;
    CaptureAnnotation a = newAnnotation(CaptureTool::text, inlineTextPoint, selectedColorIndex, selectedWidthIndex);
    a.text = text;
    if (selectionRect) a.start = a.end = clampAnnotation(a, a.start, *selectionRect);
    annotations.push_back(std::move(a));
  } else if (text.isEmpty()) {
    annotations.erase(annotations.begin() + std::ptrdiff_t(*index));
  } else {
    CaptureAnnotation& a = annotations[*index];
    a.text = text;
    if (selectionRect) a.start = a.end = clampAnnotation(a, a.start, *selectionRect);
  }
  redoStack.clear();
  host_.redraw();
}

void CaptureInteraction::selectTool(CaptureTool tool) {
  endInlineTextEditing(true);
  activeTool = tool;
  host_.toolChanged(tool);
  host_.layoutToolbars();
}

void CaptureInteraction::commitActiveAnnotation() {
  if (!activeAnnotation) return;
  CaptureAnnotation a = std::move(*activeAnnotation);
  activeAnnotation.reset();
  bool keep = false;
  switch (a.tool) {
    case CaptureTool::pen:
    case CaptureTool::highlighter: keep = a.points.size() > 1; break;
    case CaptureTool::redact:
      keep = std::abs(a.end.x() - a.start.x()) > 1 && std::abs(a.end.y() - a.start.y()) > 1;
      break;
    case CaptureTool::rect:
    case CaptureTool::ellipse:
    case CaptureTool::arrow: keep = distance(a.start, a.end) > 4; break;
    default: break;
  }
  if (keep) {
    annotations.push_back(std::move(a));
    redoStack.clear();
  }
  host_.redraw();
}

void CaptureInteraction::moveLastAnnotation(std::vector<CaptureAnnotation>& from,
                                            std::vector<CaptureAnnotation>& to) {
  if (from.empty()) return;
  to.push_back(std::move(from.back()));
  from.pop_back();
  host_.redraw();
}

std::optional<QImage> CaptureInteraction::renderSelection() {
  if (snapshot.isNull() || !selectionRect) return std::nullopt;
  const QRectF s = selectionRect->intersected(bounds());
  if (s.width() < kMinRender || s.height() < kMinRender) return std::nullopt;
  commitActiveAnnotation();
  AnnotationDrawer drawer;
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
  const QRectF global = globalRect(selectionRect->intersected(bounds()));
  if (pin) return host_.finish({CaptureOutcome::Pin{std::move(*image), global}});
  host_.finish({CaptureOutcome::Translate{std::move(*image), global}});
}

void CaptureInteraction::copyColor(bool rgb) {
  const auto color = sampleColor(snapshot, *hoverMousePoint, bounds());
  const QString text = rgb ? color->rgbText() : color->hexText();
  host_.copyText(text);
  host_.showStatusBanner(localized("已复制色值 ", "Copied color ") + text.toStdString(), 1.6);
}

void CaptureInteraction::handleCanvasKey(const CanvasKey& key) {
  using Special = CanvasKey::Special;
  const QString& t = key.text;
  if (key.special == Special::escape) return host_.finish({CaptureOutcome::Cancelled{}});
  if (key.command) {
    if (t == "z") return key.shift ? redo() : undo();
    if (t == "a") {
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
  if (key.command) return;
  if (t == "c" && !key.control && !key.option && hoverMousePoint && !snapshot.isNull() &&
      sampleColor(snapshot, *hoverMousePoint, bounds())) {
    return copyColor(key.shift);
  }
  const bool arrow = key.special == Special::left || key.special == Special::right ||
                     key.special == Special::up || key.special == Special::down;
  if (arrow && selectionRect) {
    const double step = key.shift ? 10 : 1;
    QRectF r = *selectionRect;
    switch (key.special) {
      case Special::left: r.translate(-step, 0); break;
      case Special::right: r.translate(step, 0); break;
      case Special::up: r.translate(0, -step); break;
      default: r.translate(0, step); break;
    }
    placeSelection(r);
    return;
  }
  if (key.anyModifier() || !selectionRect) return;
  if (t.size() == 1 && t[0] >= '1' && t[0] <= '8') {
    const auto tool = CaptureTool(t[0].unicode() - '0');
    return selectTool(activeTool == tool ? CaptureTool::none : tool);
  }
  if (t == "p") return finishWithRect(true);
  if (t == "o") return finishWithImage(ImageOutcome::ocr);
  if (t == "t") return finishWithRect(false);
}

void CaptureInteraction::drawAllAnnotations(QPainter& painter, QPointF offset) const {
  quorvane::drawAllAnnotations(painter, drawState(), offset);
}

void CaptureInteraction::discard() {
  if (!inlineTextOpen) return;
  host_.closeTextField();
  inlineTextOpen = false;
  editingTextAnnotationIndex.reset();
}

}  // namespace quorvane
