/*
 * Translates a widget's mouse, key and paint events into calls on a CaptureInteraction, and
 * carries out what that interaction asks of its host: cursor, toolbars, inline text field, banner
 * and outcome. Presses, drags and keys pass a gate first, which drops input while it is disabled
 * and drags or key repeats whose press was not seen. For a paint the interaction supplies a draw
 * state, the widget adds its backdrop, stroke cache and banner text, and drawCanvas covers the
 * changed region. tearDown ends this by dropping the images and caches.
 */
#include "Quorvane/capture/capture_canvas_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <xcb/xcb.h>

#include "Quorvane/capture/capture_fonts.h"
#include "Quorvane/capture/capture_image_output.h"
#include "shared/localization.h"
#include "shared/preferences_store.h"

namespace quorvane {

// The hint is painted by hand, not set as a placeholder, so it is also given to accessibility
// tools here. The body reads `hint_` because the parameter has been moved from.
CaptureTextField::CaptureTextField(QWidget* parent, QString hint) : QLineEdit(parent), hint_(std::move(hint)) {
  setAccessibleDescription(hint_);
}

// The style's own text area, less the text margins and 2 points at each side: contents 200 wide
// without margins leave 196.
QRect CaptureTextField::hintRoom() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins()).adjusted(2, 0, -2, 0);
}

QFont CaptureTextField::hintFont() const {
  QFont font = this->font();
  const double width = QFontMetricsF(font, this).horizontalAdvance(hint_);
  const int room = hintRoom().width();
  // Shrinks in proportion: a 15-point hint 300 wide in a room of 240 becomes 12 points. A field
  // with no room keeps its font, since a point size must be above zero.
  if (width > room && room > 0) font.setPointSizeF(font.pointSizeF() * room / width);
  return font;
}

void CaptureTextField::paintEvent(QPaintEvent* event) {
  // The base class finishes its own painting first, so the hint lands on top of the field's
  // background and a second painter can be opened.
  QLineEdit::paintEvent(event);
  if (!text().isEmpty()) return;
  QPainter painter(this);
  painter.setFont(hintFont());
  QColor colour = palette().color(QPalette::Text);
  colour.setAlphaF(0.45f);
  painter.setPen(colour);
  painter.drawText(hintRoom(), Qt::AlignLeft | Qt::AlignVCenter, hint_);
}

CanvasKey canvasKeyFrom(const QKeyEvent& event) {
  CanvasKey key;
  const Qt::KeyboardModifiers m = event.modifiers();
  key.command = m & Qt::ControlModifier;
  key.shift = m & Qt::ShiftModifier;
  // Ctrl already fills `command`, so `control` comes from the Meta key.
  key.control = m & Qt::MetaModifier;
  key.option = m & Qt::AltModifier;
  key.keypad = m & Qt::KeypadModifier;
  // Qt keeps Caps Lock out of the modifiers; X11 reports it in the event's state.
  key.capsLock = event.nativeModifiers() & XCB_MOD_MASK_LOCK;
  const int k = event.key();
  switch (k) {
    case Qt::Key_Escape: key.special = CanvasKey::Special::escape; break;
    case Qt::Key_Return: key.special = CanvasKey::Special::enter; break;
    case Qt::Key_Enter: key.special = CanvasKey::Special::keypadEnter; break;
    case Qt::Key_Left: key.special = CanvasKey::Special::left; break;
    case Qt::Key_Right: key.special = CanvasKey::Special::right; break;
    case Qt::Key_Up: key.special = CanvasKey::Special::up; break;
    case Qt::Key_Down: key.special = CanvasKey::Special::down; break;
    default: break;
  }
  // The key's own character, whatever Ctrl or Caps Lock made of the text.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) key.text = QChar(char16_t('a' + (k - Qt::Key_A)));
  else if (k >= Qt::Key_0 && k <= Qt::Key_9) key.text = QChar(char16_t('0' + (k - Qt::Key_0)));
  else key.text = event.text().toLower();
  // Return and Enter keep the keypad flag to themselves.
  if (key.special == CanvasKey::Special::keypadEnter) key.keypad = false;
  return key;
}

// `interaction_` receives this object as its host while both toolbar pointers are still null; the
// bars are made in the body. An empty `backdrop` is accepted, as the first paint then builds one.
CaptureCanvasView::CaptureCanvasView(QWidget* parent, QRectF screenFrame, QImage snapshot,
                                     CaptureLaunchMode mode, const std::vector<QRectF>& windowRects,
                                     std::function<void()> onRequestKeyForText,
                                     std::function<void(CaptureOutcome)> onFinish,
                                     CanvasBackdrop backdrop)
    : QWidget(parent),
      onRequestKeyForText_(std::move(onRequestKeyForText)),
      onFinish_(std::move(onFinish)),
      interaction_(*this, screenFrame, std::move(snapshot), mode, windowRects, QCursor::pos()),
      backdrop_(std::move(backdrop)) {
  // Without tracking, moves arrive only while a button is held, and hovering would never reach
  // mouseMoved.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background before a paint, so paintEvent must cover every exposed
  // pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(screenFrame.size().toSize());

  CaptureToolbarActions actions;
  QPointer<CaptureCanvasView> self(this);
  // Wraps a function for the toolbars: the guarded pointer turns a call made after the view is
  // gone into nothing, and `args` lets one wrapper serve actions with and without a tag.
  auto on = [self](auto&& f) {
    return [self, f](auto... args) {
      if (self) f(*self, args...);
    };
  };
  actions.selectToolButton = on([](CaptureCanvasView& c, int tag) {
    auto& i = c.interaction_;
    // A second press on the active tool switches it off, and so does a tag outside 1 to 8. With
    // tool 3 active, tag 5 selects tool 5, while tags 3 and 9 both give none.
    i.selectTool(tag >= 1 && tag <= 8 && tag != int(i.activeTool) ? CaptureTool(tag) : CaptureTool::none);
  });
  actions.selectColor = on([](CaptureCanvasView& c, int tag) {
    // Keeps the index within 0 to 5: a tag of 7 selects 5.
    c.interaction_.selectedColorIndex = std::clamp(tag, 0, 5);
    c.refreshSubToolbar();
  });
  actions.selectWidth = on([](CaptureCanvasView& c, int tag) {
    c.interaction_.selectedWidthIndex = std::clamp(tag, 0, 2);
    c.refreshSubToolbar();
  });
  actions.selectRedactStyle = on([](CaptureCanvasView& c, int tag) {
    c.interaction_.redactStyle = tag == 1 ? RedactStyle::solidBlack : RedactStyle::mosaic;
    c.refreshSubToolbar();
  });
  using Kind = CaptureInteraction::ImageOutcome;
  actions.undo = on([](CaptureCanvasView& c) { c.interaction_.undo(); });
  actions.redo = on([](CaptureCanvasView& c) { c.interaction_.redo(); });
  actions.copy = on([](CaptureCanvasView& c) { c.interaction_.finishWithImage(Kind::copy); });
  actions.save = on([](CaptureCanvasView& c) { c.interaction_.finishWithImage(Kind::save); });
  actions.ocr = on([](CaptureCanvasView& c) { c.interaction_.finishWithImage(Kind::ocr); });
  actions.ai = on([](CaptureCanvasView& c) { c.interaction_.finishWithImage(Kind::aiExplain); });
  // Pin and translate finish with a rectangle instead of an image; the flag tells them apart, true
  // for pin.
  actions.pin = on([](CaptureCanvasView& c) { c.interaction_.finishWithRect(true); });
  actions.translate = on([](CaptureCanvasView& c) { c.interaction_.finishWithRect(false); });
  // The AI preference is read once, as the bar is built.
  toolbarView = new CaptureToolbar(this, actions, PreferencesStore::shared().load().ai.enabled);
  subToolbarView = new CaptureSubToolbar(this, actions);

  statusClearTimer.setSingleShot(true);
  connect(&statusClearTimer, &QTimer::timeout, this, [this] { setStatusBanner(std::nullopt); });
}

CaptureCanvasView::~CaptureCanvasView() = default;

void CaptureCanvasView::tearDown() {
  // Stopped first, so that no late timeout touches the banner.
  statusClearTimer.stop();
  interaction_.discard();
  // The snapshot and the backdrop have to go together: with the snapshot left, the next paint
  // would build the backdrop again. With both gone, a paint fills black.
  interaction_.snapshot = QImage();
  interaction_.mosaicTileCache.clear();
  strokeSprites_.clear();
  backdrop_ = CanvasBackdrop();
}

void CaptureCanvasView::setCanvasCursor(CanvasCursor cursor) {
  switch (cursor) {
    case CanvasCursor::arrow: return setCursor(Qt::ArrowCursor);
    case CanvasCursor::crosshair: return setCursor(Qt::CrossCursor);
    case CanvasCursor::openHand: return setCursor(Qt::OpenHandCursor);
    case CanvasCursor::closedHand: return setCursor(Qt::ClosedHandCursor);
    case CanvasCursor::iBeam: return setCursor(Qt::IBeamCursor);
    case CanvasCursor::resizeUpDown: return setCursor(Qt::SizeVerCursor);
    case CanvasCursor::resizeLeftRight: return setCursor(Qt::SizeHorCursor);
  }
}

void CaptureCanvasView::refreshSubToolbar() {
  const auto& i = interaction_;
  subToolbarView->refresh(i.activeTool, i.selectedColorIndex, i.selectedWidthIndex, i.redactStyle);
}

void CaptureCanvasView::layoutToolbars() {
  const auto& i = interaction_;
  // Comes before the frames are computed, because a refresh may change the size of the sub-toolbar
  // that is passed to them.
  if (i.activeTool != CaptureTool::none) refreshSubToolbar();
  // Both bars keep their size between refreshes: nothing is laid out again while a drag moves them.
  const ToolbarFrames frames = layoutToolbarFrames(i.mode, i.selectionRect, i.activeTool, size(),
                                                   toolbarView->size(), subToolbarView->size());
  if (!frames.toolbar) return hideToolbars();
  toolbarView->setGeometry(frames.toolbar->toRect());
  // Fades in only from hidden, so the repeated layouts of a drag do not restart the fade.
  if (toolbarView->isHidden()) toolbarView->fadeIn();
  toolbarView->raise();
  if (frames.subToolbar) {
    subToolbarView->setGeometry(frames.subToolbar->toRect());
    subToolbarView->show();
    subToolbarView->raise();
  } else {
    subToolbarView->hide();
  }
}

void CaptureCanvasView::hideToolbars() {
  toolbarView->hide();
  subToolbarView->hide();
}

void CaptureCanvasView::toolChanged(CaptureTool tool) { toolbarView->highlightTool(tool); }

// The lambda reads the member at each call, so it marks the old banner's box before the change and
// the new one's after it. A long text replaced by a short one thus leaves nothing behind, and a
// cleared banner marks only its old box.
void CaptureCanvasView::setStatusBanner(std::optional<std::string> text) {
  const QRectF canvas = interaction_.bounds();
  const auto repaint = [&] {
    if (statusBanner) redrawArea(statusBannerRect(QString::fromStdString(*statusBanner), canvas).adjusted(-1, -1, 1, 1));
  };
  repaint();
  statusBanner = std::move(text);
  repaint();
}

void CaptureCanvasView::showStatusBanner(const std::string& text, double seconds) {
  // The newest banner always gets its whole time.
  statusClearTimer.stop();
  setStatusBanner(text);
  // Milliseconds, with any fraction cut off: 1.5 seconds becomes 1500.
  statusClearTimer.start(int(seconds * 1000));
}

// Opens the field but does not focus it; requestKeyForText does that. Only one field is tracked,
// so an earlier one must be closed first.
void CaptureCanvasView::openTextField(const InlineTextRequest& request) {
  auto* field = new CaptureTextField(this, QString::fromStdString(localized(
                                              "输入标注文字，回车确认（可拖动）", "Type text, Return to place (draggable)")));
  field->setFont(captureFont(request.fontSize, QFont::DemiBold, CaptureFontFamily::system, field));
  field->setGeometry(request.frame.toRect());
  field->setText(request.text);
  // name() yields #rrggbb, so the text is opaque whatever alpha the requested colour has.
  field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,0.94); color: %1;"
                                      " border: 1px solid rgba(0,0,0,0.25); border-radius: 6px; padding: 0 6px; }")
                           .arg(request.color.name()));
  field->installEventFilter(this);
  field->show();
  inlineTextField = field;
  if (request.selectAll) field->selectAll();
}

// Returns the text, or a null string when no field is open. Deletion is deferred because the call
// can come from within eventFilter, while Qt is still delivering a key to the field. Focus returns
// to the canvas so that its key handling resumes.
QString CaptureCanvasView::closeTextField() {
  if (!inlineTextField) return {};
  const QString text = inlineTextField->text();
  inlineTextField->removeEventFilter(this);
  inlineTextField->hide();
  inlineTextField->deleteLater();
  inlineTextField = nullptr;
  setFocus(Qt::OtherFocusReason);
  return text;
}

void CaptureCanvasView::requestKeyForText() {
  if (onRequestKeyForText_) onRequestKeyForText_();
  // Tested after the callback, since the guarded pointer is null if the field has gone meanwhile.
  if (inlineTextField) inlineTextField->setFocus(Qt::OtherFocusReason);
}

void CaptureCanvasView::copyText(const QString& text) { QApplication::clipboard()->setText(text); }

void CaptureCanvasView::finish(CaptureOutcome outcome) {
  if (onFinish_) onFinish_(std::move(outcome));
}

// Return and Enter confirm the text, Escape gives it up, and returning true keeps the key from the
// field and the canvas alike. These presses never enter `keysDown_`, so a Return still held after
// the field closes does not repeat into the canvas.
bool CaptureCanvasView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == inlineTextField && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      interaction_.textFieldCommand(true);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      interaction_.textFieldCommand(false);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Forgets presses on both switching off and on: a button or key held across the change needs a
// fresh press before it acts.
void CaptureCanvasView::setInputEnabled(bool enabled) {
  inputEnabled_ = enabled;
  pressSeen_ = false;
  keysDown_.clear();
}

void CaptureCanvasView::mousePressEvent(QMouseEvent* event) {
  if (!inputEnabled_) return;
  if (event->button() == Qt::RightButton) return interaction_.rightMouseDown();
  if (event->button() != Qt::LeftButton) return;
  pressSeen_ = true;
  interaction_.mouseDown(event->position(), 1);
}

// Qt sends this in place of the second press, so it must record the press too, or the following
// drag and release would be ignored. Quick right clicks also arrive here.
void CaptureCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!inputEnabled_) return;
  if (event->button() == Qt::RightButton) return interaction_.rightMouseDown();
  if (event->button() != Qt::LeftButton) return;
  pressSeen_ = true;
  interaction_.mouseDown(event->position(), 2);
}

void CaptureCanvasView::mouseMoveEvent(QMouseEvent* event) {
  if (!inputEnabled_) return;
  // Without the left button a move is hovering, even if another button is down.
  if (!(event->buttons() & Qt::LeftButton)) return interaction_.mouseMoved(event->position());
  // A button pressed before the capture had the pointer drags nothing.
  if (pressSeen_) interaction_.mouseDragged(event->position());
}

void CaptureCanvasView::mouseReleaseEvent(QMouseEvent* event) {
  if (!inputEnabled_ || event->button() != Qt::LeftButton || !pressSeen_) return;
  pressSeen_ = false;
  interaction_.mouseUp();
}

void CaptureCanvasView::keyPressEvent(QKeyEvent* event) {
  if (!inputEnabled_) return;
  const bool seen = std::find(keysDown_.begin(), keysDown_.end(), event->key()) != keysDown_.end();
  // A key held since before the capture had the keyboard (the Esc that closed another
  // program's menu) repeats into it: not a press of ours.
  if (event->isAutoRepeat() && !seen) return;
  // Recorded before it is handed on, so later repeats of this key pass the test above.
  if (!seen) keysDown_.push_back(event->key());
  if (onKeyDown) onKeyDown(*event);
  else handleCanvasKey(*event);
}

void CaptureCanvasView::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeat can send release and press pairs; acting on such a release would forget the key
  // and drop the repeats that follow.
  if (event->isAutoRepeat()) return;
  std::erase(keysDown_, event->key());
}

void CaptureCanvasView::leaveEvent(QEvent*) { interaction_.mouseExited(); }

void CaptureCanvasView::paintEvent(QPaintEvent* event) {
  // Scaled and dimmed once (normally before the overlay maps); every paint only copies pixels.
  if (backdrop_.isNull() && !interaction_.snapshot.isNull()) {
    backdrop_ = CanvasBackdrop(interaction_.snapshot, size(), devicePixelRatioF());
  }
  CanvasDrawState state = interaction_.drawState();
  // Set only after the backdrop has been built above. These pointers refer to members and serve
  // this paint alone.
  state.backdrop = backdrop_.isNull() ? nullptr : &backdrop_;
  state.strokeSpriteCache = &strokeSprites_;
  if (statusBanner) state.statusBanner = QString::fromStdString(*statusBanner);
  QPainter painter(this);
  // Only the changed pieces: the edges of a moved selection are thin bands around a large
  // unchanged middle.
  const QRegion& changed = event->region();
  painter.setClipRegion(changed);
  // Without a backdrop drawCanvas paints only the dimming, which would mix with old pixels on this
  // uncleared widget, so black goes down first.
  if (!state.backdrop) {
    for (const QRect& area : changed) fillRectInBands(painter, area, Qt::black);
  }
  drawCanvas(painter, state, changed);
}

}  // namespace quorvane
