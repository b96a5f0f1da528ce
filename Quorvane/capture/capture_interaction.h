#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Quorvane/capture/capture_annotation.h"
#include "Quorvane/capture/capture_canvas_drawing.h"
#include "Quorvane/capture/capture_geometry.h"
#include "Quorvane/capture/capture_outcome.h"
#include "shared/quorvane_action.h"

namespace quorvane {

enum class CanvasCursor { arrow, crosshair, openHand, closedHand, iBeam, resizeUpDown, resizeLeftRight };

// A key press as the canvas reads it. `text` is the key's character ignoring modifiers,
// lower-cased; Ctrl plays the part of the command key, Meta of control, Alt of option.
struct CanvasKey {
  enum class Special { none, escape, enter, keypadEnter, left, right, up, down };
  Special special = Special::none;
  QString text;
  bool command = false;
  bool shift = false;
  bool control = false;
  bool option = false;
  bool capsLock = false;
  bool keypad = false;
  bool anyModifier() const { return command || shift || control || option || capsLock || keypad; }
};

// What the inline text field should look like when it opens (canvas coordinates).
struct InlineTextRequest {
  QRectF frame;
  double fontSize = 0;
  QColor color;
  QString text;
  bool selectAll = false;
};

// What the interaction needs of the widget around it.
class CaptureCanvasHost {
 public:
  virtual ~CaptureCanvasHost() = default;
  // The whole canvas, or only `area`, must be painted again.
  virtual void redraw() = 0;
  virtual void redrawArea(const QRectF& area) = 0;
  virtual void setCanvasCursor(CanvasCursor cursor) = 0;
  // Shows, hides and places the toolbars for the current selection and tool.
  virtual void layoutToolbars() = 0;
  virtual void hideToolbars() = 0;
  // The tool buttons' highlight.
  virtual void toolChanged(CaptureTool tool) = 0;
  virtual void showStatusBanner(const std::string& text, double seconds) = 0;
  virtual void openTextField(const InlineTextRequest& request) = 0;
  // Removes the open field and gives back its text.
  virtual QString closeTextField() = 0;
  virtual void requestKeyForText() = 0;
  virtual void copyText(const QString& text) = 0;
  virtual void finish(CaptureOutcome outcome) = 0;
};

// The selection and annotation logic of one display's canvas, without any widget. Coordinates
// are the canvas's logical points, origin top-left, y down.
class CaptureInteraction {
 public:
  CaptureInteraction(CaptureCanvasHost& host, QRectF screenFrame, QImage snapshot,
                     CaptureLaunchMode mode, const std::vector<QRectF>& globalWindowRects,
                     std::optional<QPointF> globalMouse);

  // Canvas-space bounds: (0, 0, screen width, screen height).
  QRectF bounds() const { return {QPointF(0, 0), screenFrame.size()}; }

  // Mouse and keys.
  void mouseMoved(QPointF p);
  void mouseExited();
  void mouseDown(QPointF p, int clickCount);
  void mouseDragged(QPointF p);
  void mouseUp();
  void rightMouseDown();
  void handleCanvasKey(const CanvasKey& key);
  // The inline text field's Return (commit) and Esc (drop).
  void textFieldCommand(bool commit) { endInlineTextEditing(commit); }

  // Operations the toolbars share.
  void selectTool(CaptureTool tool);
  void undo() { moveLastAnnotation(annotations, redoStack); }
  void redo() { moveLastAnnotation(redoStack, annotations); }
  void endInlineTextEditing(bool commit);
  void beginInlineText(std::size_t index, bool isNew, QPointF point);
  void commitActiveAnnotation();
  void finishWithRect(bool pin);
  // Commits an open text field, renders, and finishes with the image when one came back.
  enum class ImageOutcome { copy, save, ocr, aiExplain };
  void finishWithImage(ImageOutcome kind);
  std::optional<QImage> renderSelection();
  void showStatusBanner(const std::string& text, double seconds) { host_.showStatusBanner(text, seconds); }

  // Every committed annotation, shifted by -offset.
  void drawAllAnnotations(QPainter& painter, QPointF offset) const;
  std::optional<std::size_t> textAnnotationIndex(QPointF p) const;
  QRectF globalRect(const QRectF& selection) const {
    return selection.translated(screenFrame.topLeft());
  }
  // Tears down at the end of a capture: the field closes without committing.
  void discard();

  static std::optional<ResizeHandle> hitResizeHandle(QPointF p, const QRectF& r);
  // What the canvas's paint reads; `banner` and `backdrop` belong to the view.
  CanvasDrawState drawState() const;

  // Fields the drawing pass and the toolbars read.
  const QRectF screenFrame;
  QImage snapshot;
  const CaptureLaunchMode mode;
  std::vector<QRectF> windowRects;
  std::optional<QRectF> selectionRect;
  std::optional<QRectF> hoverWindowRect;
  std::optional<QPointF> hoverMousePoint;
  std::optional<QPointF> dragStart;
  bool isDraggingSelection = false;
  bool isMovingSelection = false;
  std::optional<ResizeHandle> activeResizeHandle;
  QRectF moveOriginRect;
  CaptureTool activeTool = CaptureTool::none;
  int selectedColorIndex = 0;
  int selectedWidthIndex = 1;
  RedactStyle redactStyle = RedactStyle::mosaic;
  std::vector<CaptureAnnotation> annotations;
  std::vector<CaptureAnnotation> redoStack;
  std::optional<CaptureAnnotation> activeAnnotation;
  std::optional<std::size_t> draggingAnnotationIndex;
  QPointF draggingAnnotationOrigin;
  std::optional<std::size_t> hoveredTextAnnotationIndex;
  std::optional<std::size_t> editingTextAnnotationIndex;
  bool inlineTextOpen = false;
  QPointF inlineTextPoint;
  mutable MosaicTileCache mosaicTileCache;

 private:
  // What the paint draws around the annotations that an interaction step can change; two of them
  // tell which areas to paint again, so a mouse move never repaints the whole display.
  struct Footprint {
    std::optional<QRectF> visible;  // the selection, else the hovered window
    std::optional<QRectF> sizeLabel;
    std::optional<QRectF> loupe;
    QPointF pointer;                // what the loupe magnifies
    std::vector<QRectF> outlines;   // the dashed boxes of a dragged or hovered text
    QRectF active;                  // what the annotation being drawn covers
    std::vector<QRectF> activePieces;  // the same, closer
    std::size_t activePoints = 0;
  };
  Footprint footprint() const;
  void repaintChanges(const Footprint& before);
  void redrawAnnotation(const CaptureAnnotation& annotation);

  void moveLastAnnotation(std::vector<CaptureAnnotation>& from, std::vector<CaptureAnnotation>& to);
  void startNewSelection(QPointF p);
  void placeSelection(QRectF r);
  void clearSelection();
  void copyColor(bool rgb);
  bool validIndex(const std::optional<std::size_t>& i) const {
    return i && *i < annotations.size();
  }

  CaptureCanvasHost& host_;
};

}  // namespace quorvane
