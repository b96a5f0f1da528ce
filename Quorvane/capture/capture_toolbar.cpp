/*
 * Places the two bars that accompany a frozen screenshot selection, then builds and paints them as
 * custom widgets. The placement is plain geometry and touches no widget. The bars turn clicks into
 * the callbacks they were constructed with, and the current tool, colour, width and redaction
 * style are pushed back in through highlightTool() and refresh(). Buttons and panels paint from
 * cached images, so a change that is not part of a cache's key has to drop the image by hand.
 */
#include "Quorvane/capture/capture_toolbar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <array>
#include <cmath>

#include "Quorvane/capture/capture_accent.h"
#include "Quorvane/capture/capture_fonts.h"
#include "Quorvane/capture/capture_image_output.h"
#include "Quorvane/capture/capture_geometry.h"
#include "Quorvane/ui/reduce_motion.h"
#include "Quorvane/ui/system_symbols.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

// The bars' label colour: they are dark in every appearance.
const QColor kLabel(255, 255, 255, 235);
// Logical side length of a tool icon. sizeHint() and paintFace() both build on it, so the title's
// offset and the button's height move together when it changes.
constexpr int kIconSize = 18;

QWidget* separator(QWidget* parent, int height) {
  auto* line = new QWidget(parent);
  line->setFixedSize(1, height);
  // A plain child widget does not paint its Window colour unless this is set, so the line would be
  // invisible without it.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor(255, 255, 255, int(0.55 * 0.33 * 255)));
  line->setPalette(palette);
  return line;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Returned frames are in canvas coordinates with y down, like the selection. Example: canvas
// 1000x800, selection x 200 to 600 and y 100 to 400, bar 500x50. Flipped, the selection spans y
// 400 to 700, so the bar gets x = 600 - 500 = 100 and y = 400 - 50 - 10 = 340. Flipped back, its
// top is at 410, 10 points under the selection.
ToolbarFrames layoutToolbarFrames(CaptureLaunchMode mode, const std::optional<QRectF>& selection,
                                  CaptureTool activeTool, QSizeF canvas, QSizeF toolbarSize,
                                  QSizeF subToolbarSize) {
  ToolbarFrames frames;
  // A selection of 12 points or less in either direction gets no bars, and neither does any mode
  // other than freeze. Both frames then keep their default values.
  if (mode != CaptureLaunchMode::freeze || !selection || selection->width() <= 12 ||
      selection->height() <= 12) {
    return frames;
  }
  // The placement rules count y upwards from the bottom of the display.
  const double W = canvas.width(), H = canvas.height();
  const QRectF area(QPointF(0, 0), canvas);
  const QRectF s = flipVertically(*selection, area);
  const double tw = toolbarSize.width(), th = toolbarSize.height();
  // Right edges line up where the canvas allows it. The lower bound is applied last, so a bar too
  // wide for the canvas still starts at 12.
  const double x = std::max(12.0, std::min(s.right() - tw, W - tw - 12));
  // In flipped coordinates top() is the smaller y, which is the selection's lower edge on screen.
  const double below = s.top() - th - 10;
  const bool above = below < 12;
  // The cap keeps the bar on the canvas when there is no room above either. For a selection
  // filling an 800-point height and a 50-point bar, min(810, 738) gives 738, so the bar lies
  // inside the selection, 12 points from the top of the screen.
  const double y = above ? std::min(s.bottom() + 10, H - th - 12) : below;
  const QRectF bar(std::round(x), std::round(y), tw, th);
  frames.toolbar = flipVertically(bar, area);
  if (activeTool == CaptureTool::none) return frames;
  const double sw = subToolbarSize.width(), sh = subToolbarSize.height();
  const double sx = std::max(12.0, std::min(bar.left(), W - sw - 12));
  // The second bar first goes on the side of the main bar that faces away from the selection. If
  // that leaves less than 10 points to the canvas edge, the next two checks move it to the other
  // side. With the main bar at y 738 to 788 and a height of 36, 794 + 36 exceeds 790, so it lands
  // at 738 - 36 - 6 = 696.
  double sy = above ? bar.bottom() + 6 : bar.top() - sh - 6;
  if (sy < 10) sy = bar.bottom() + 6;
  if (sy + sh > H - 10) sy = bar.top() - sh - 6;
  frames.subToolbar = flipVertically(QRectF(std::round(sx), std::round(sy), sw, sh), area);
  return frames;
}

// Covers each symbol the CaptureToolbar constructor can pick, including both language variants of
// the Text and Translate buttons. A symbol changed there must be changed here for the list to stay
// complete.
const std::vector<const char*>& captureToolbarSymbols() {
  static const std::vector<const char*> symbols{
      "rectangle", "circle", "arrow.up.right", "scribble.variable", "highlighter",
      "checkerboard.rectangle", "1.circle", "textformat", "t.square", "translate",
      "arrow.uturn.backward", "arrow.uturn.forward", "text.viewfinder", "character.book.closed",
      "sparkles", "pin.fill", "square.and.arrow.down", "checkmark.circle.fill"};
  return symbols;
}

CaptureBarButton::CaptureBarButton(QWidget* parent, Kind kind) : QAbstractButton(parent), kind_(kind) {
  // Clicking a button must leave keyboard focus where it is, so that key presses and an open text
  // field keep working.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  title_.setTextFormat(Qt::PlainText);
  title_.setPerformanceHint(QStaticText::AggressiveCaching);
}

// Only the pointer is kept, so the string must outlive the button, as a literal does. Both tinted
// pixmaps are dropped because each was drawn from the old symbol.
void CaptureBarButton::setSymbol(const char* symbol) {
  symbol_ = symbol;
  icon_ = accentIcon_ = QPixmap();
  faceImage_ = QImage();
  update();
}

void CaptureBarButton::setTitle(const QString& title, double size, QFont::Weight weight) {
  setText(title);
  // `size` logical pixels on this widget's display.
  font_ = captureFont(size, weight, CaptureFontFamily::system, this);
  title_.setText(title);
  title_.prepare(QTransform(), font_);
  // The title is not part of the Face key, so paintEvent() would go on showing the old one if the
  // image stayed.
  faceImage_ = QImage();
  // The size hint depends on the text and font, so the layout has to ask for it again.
  updateGeometry();
  update();
}

// Selection is part of the Face key, so a repaint is enough here and the cached image need not be
// cleared.
void CaptureBarButton::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void CaptureBarButton::setDot(double diameter) {
  dot_ = diameter;
  faceImage_ = QImage();
}

void CaptureBarButton::setSwatch(const QColor& color) {
  swatch_ = color;
  faceImage_ = QImage();
}

QSize CaptureBarButton::sizeHint() const {
  switch (kind_) {
    case Kind::dot: return {22, 22};
    case Kind::swatch: return {16, 16};
    case Kind::text: {
      const QSizeF t = measureText(text(), font_, this);
      return {int(std::ceil(t.width())) + 8, int(std::ceil(t.height())) + 2};
    }
    case Kind::tool: {
      const QSizeF t = measureText(text(), font_, this);
      const int width = std::max(34, int(std::ceil(std::max<double>(kIconSize, t.width()))) + 6);
      return {width, 2 + kIconSize + 2 + int(std::ceil(t.height())) + 2};
    }
  }
  return {};
}

void CaptureBarButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  // paintFace() has a hover look for the tool kind alone, so the other kinds need no repaint from
  // here.
  if (kind_ == Kind::tool) update();
  QAbstractButton::enterEvent(event);
}

void CaptureBarButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  if (kind_ == Kind::tool) update();
  QAbstractButton::leaveEvent(event);
}

void CaptureBarButton::paintEvent(QPaintEvent*) {
  // Drawn once per look and copied after: the bars are repainted on every move of a drag.
  const double dpr = devicePixelRatioF();
  const QColor accent = captureAccentColor();
  // The key holds the inputs of paintFace() that can change without a setter clearing the image,
  // such as the accent colour or the display's density. A new input to the drawing must either
  // join this key or reset faceImage_ where it is set.
  const Face face{selected_, hovered_, dpr, accent.rgba(), size()};
  if (face_ != face || faceImage_.isNull()) {
    face_ = face;
    // The image is allocated in device pixels: a 34x36 button at a ratio of 1.5 needs 51x54.
    // Setting the ratio before the painter opens lets paintFace() keep using logical coordinates.
    faceImage_ = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    faceImage_.setDevicePixelRatio(dpr);
    // A new QImage has uninitialised pixels, and the area around the drawn shapes must stay clear.
    faceImage_.fill(Qt::transparent);
    QPainter painter(&faceImage_);
    paintFace(painter, accent);
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), faceImage_);
}

void CaptureBarButton::paintFace(QPainter& painter, const QColor& accent) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const auto fill = [&](const QColor& color, double radius) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(box, radius, radius);
  };
  switch (kind_) {
    case Kind::tool: {
      if (selected_) fill(withAlpha(accent, 0.2), 6);
      else if (hovered_) fill(QColor(255, 255, 255, 26), 6);
      // The symbol is drawn once per colour and density.
      const double dpr = devicePixelRatioF();
      // The plain and accent tints are kept apart, so toggling selection does not redraw the
      // symbol. Only the accent one can go stale through a colour change, hence the extra
      // comparison for it.
      QPixmap& icon = selected_ ? accentIcon_ : icon_;
      if (symbol_ && (icon.isNull() || icon.devicePixelRatio() != dpr ||
                      (selected_ && accentIconColor_ != accent.rgba()))) {
        icon = tintedSymbol(symbol_, selected_ ? accent : kLabel, kIconSize, dpr);
        if (selected_) accentIconColor_ = accent.rgba();
      }
      if (!icon.isNull()) painter.drawPixmap(QPointF((width() - kIconSize) / 2.0, 2), icon);
      painter.setFont(font_);
      painter.setPen(selected_ ? accent : kLabel);
      const double titleWidth = title_.size().width();
      painter.drawStaticText(QPointF((width() - titleWidth) / 2, 2 + kIconSize + 2), title_);
      return;
    }
    case Kind::dot: {
      if (selected_) fill(withAlpha(accent, 0.24), 6);
      painter.setPen(Qt::NoPen);
      painter.setBrush(kLabel);
      // drawEllipse() takes radii here, while dot_ is a diameter.
      painter.drawEllipse(box.center(), dot_ / 2, dot_ / 2);
      return;
    }
    case Kind::swatch: {
      // The outline shows on the dark bar, also around the near-black colour.
      const double line = selected_ ? 2.2 : 1.0;
      painter.setPen(QPen(selected_ ? QColor(Qt::white) : QColor(255, 255, 255, 90), line));
      painter.setBrush(swatch_);
      // The pen is centred on the path, so the ellipse is inset by half the line. A selected
      // 16-point swatch is inset by 1.1 and its 2.2-point outline ends exactly at the widget's
      // edge.
      painter.drawEllipse(box.adjusted(line / 2, line / 2, -line / 2, -line / 2));
      return;
    }
    case Kind::text: {
      if (selected_) fill(withAlpha(accent, 0.22), 5);
      painter.setFont(font_);
      painter.setPen(selected_ ? accent : kLabel);
      painter.drawText(box, Qt::AlignCenter, text());
      return;
    }
  }
}

CaptureToolbarPanel::CaptureToolbarPanel(QWidget* parent, double cornerRadius)
    : QFrame(parent), radius_(cornerRadius) {
  setAttribute(Qt::WA_TranslucentBackground);
  // An explicitly hidden child stays hidden when its parent is shown, so the bar appears only once
  // it is shown itself.
  hide();
}

void CaptureToolbarPanel::paintEvent(QPaintEvent*) {
  // Drawn once per size: the bar follows a dragged selection, repainted on every move.
  const double dpr = devicePixelRatioF();
  if (background_.isNull() || background_.deviceIndependentSize() != QSizeF(size()) ||
      background_.devicePixelRatio() != dpr) {
    background_ = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    background_.setDevicePixelRatio(dpr);
    background_.fill(Qt::transparent);
    QPainter painter(&background_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Insetting by half of the 0.5 pen keeps the border inside the image.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius_, radius_);
    painter.fillPath(path, QColor(28, 28, 30, 235));
    painter.setPen(QPen(QColor(255, 255, 255, int(0.18 * 255)), 0.5));
    painter.drawPath(path);
  }
  QPainter painter(this);
  drawImageInBands(painter, QPointF(0, 0), background_);
}

// The opacity is set to 0 before show(), so the bar never flashes at full strength. The widget
// owns the effect, and setGraphicsEffect(nullptr) deletes it at the end; the animation deletes
// itself when it stops.
void CaptureToolbarPanel::fadeIn() {
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(0);
  setGraphicsEffect(effect);
  show();
  auto* animation = new QPropertyAnimation(effect, "opacity", this);
  animation->setDuration(reduceMotion() ? 100 : 180);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  // The effect goes once the fade is over: it would otherwise repaint the bar through a buffer.
  QObject::connect(animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The bar is built from one table, read left to right. A row without a title becomes a separator.
// A positive tag is the integer value of the CaptureTool that the button selects, 0 marks a
// one-off action, and a negative tag marks a button that is added only when withAI is true.
CaptureToolbar::CaptureToolbar(QWidget* parent, const CaptureToolbarActions& actions, bool withAI)
    : CaptureToolbarPanel(parent, 10) {
  auto* row = new QHBoxLayout(this);
  row->setSpacing(2);
  row->setContentsMargins(7, 5, 7, 5);
  const bool zh = prefersChinese();
  struct Entry {
    const char *zhTitle, *enTitle, *symbol, *zhTip, *enTip;
    int tag;
    std::function<void()> action;
  };
  // The callback is copied into the lambda, so the button does not depend on the lifetime of
  // `actions`. An unset callback is checked at click time.
  auto tool = [&](int tag) { return [f = actions.selectToolButton, tag] { if (f) f(tag); }; };
  std::vector<Entry> entries{
      {"矩形", "Rect", "rectangle", "矩形 (1)", "Rectangle (1)", 1, tool(1)},
      {"椭圆", "Oval", "circle", "椭圆 (2)", "Ellipse (2)", 2, tool(2)},
      {"箭头", "Arrow", "arrow.up.right", "箭头 (3)", "Arrow (3)", 3, tool(3)},
      {"画笔", "Pen", "scribble.variable", "画笔 (4)", "Pen (4)", 4, tool(4)},
      {"荧光", "Glow", "highlighter", "荧光笔 (5)", "Highlighter (5)", 5, tool(5)},
      {"马赛克", "Mosaic", "checkerboard.rectangle", "马赛克 / 遮盖 (6)", "Mosaic / Redact (6)", 6, tool(6)},
      {"序号", "Step", "1.circle", "序号标注 (7)", "Step Badge (7)", 7, tool(7)},
      {"文字", "Text", zh ? "textformat" : "t.square", "文字标注 (8)", "Text (8)", 8, tool(8)},
      {nullptr, nullptr, nullptr, nullptr, nullptr, 0, {}},
      {"撤销", "Undo", "arrow.uturn.backward", "撤销 (Ctrl+Z)", "Undo (Ctrl+Z)", 0, actions.undo},
      {"重做", "Redo", "arrow.uturn.forward", "重做 (Shift+Ctrl+Z)", "Redo (Shift+Ctrl+Z)", 0, actions.redo},
      {nullptr, nullptr, nullptr, nullptr, nullptr, 0, {}},
      {"提字", "OCR", "text.viewfinder", "离线提字 (O)", "Offline OCR (O)", 0, actions.ocr},
      {"翻译", "Trans", zh ? "character.book.closed" : "translate", "沉浸式翻译 (T)", "Translate (T)", 0,
       actions.translate},
      {"AI", "AI", "sparkles", "AI 解释截图", "AI Explain", -1, actions.ai},
      {"贴图", "Pin", "pin.fill", "钉在桌面 (P)", "Pin to Desktop (P)", 0, actions.pin},
      {"保存", "Save", "square.and.arrow.down", "保存 PNG (Ctrl+S)", "Save PNG (Ctrl+S)", 0, actions.save},
      {"复制", "Copy", "checkmark.circle.fill", "完成并复制 (↩ / Ctrl+C)", "Copy (↩ / Ctrl+C)", 0,
       actions.copy},
  };
  for (const Entry& e : entries) {
    if (!e.zhTitle) {
      row->addWidget(separator(this, 24));
      continue;
    }
    if (e.tag < 0 && !withAI) continue;
    auto* button = new CaptureBarButton(this, CaptureBarButton::Kind::tool);
    const QString title = qs(zh ? e.zhTitle : e.enTitle);
    button->setTitle(title, 9.5, QFont::Medium);
    button->setSymbol(e.symbol);
    button->setAccessibleName(title);
    button->setToolTip(qs(zh ? e.zhTip : e.enTip));
    // The negative AI tag is stored as 0, which makes highlightTool() pass over that button like
    // the other one-off actions.
    button->setProperty("tag", std::max(e.tag, 0));
    // Calling an empty std::function throws, so a button whose action is unset is left unconnected
    // and its click does nothing.
    if (auto action = e.action) QObject::connect(button, &QAbstractButton::clicked, this, [action] { action(); });
    row->addWidget(button);
    buttons_.push_back(button);
  }
  adjustSize();
}

// Tags below 1 belong to action buttons and are never selected. For a tool with the value 6 only
// the Mosaic button lights up, and CaptureTool::none clears them all.
void CaptureToolbar::highlightTool(CaptureTool tool) {
  for (CaptureBarButton* button : buttons_) {
    const int tag = button->tag();
    if (tag >= 1) button->setSelected(tool != CaptureTool::none && tag == int(tool));
  }
}

// Controls for every tool are created once, and refresh() then shows or hides them. Each click
// reports the button's index, so creation order fixes what index 0, 1 and so on mean to the
// callbacks.
CaptureSubToolbar::CaptureSubToolbar(QWidget* parent, const CaptureToolbarActions& actions)
    : CaptureToolbarPanel(parent, 9) {
  auto* row = new QHBoxLayout(this);
  row->setSpacing(6);
  row->setContentsMargins(10, 5, 10, 5);
  row->setAlignment(Qt::AlignVCenter);
  const std::array<double, 3> dots{6, 9, 13};
  for (int i = 0; i < 3; ++i) {
    auto* button = new CaptureBarButton(this, CaptureBarButton::Kind::dot);
    button->setDot(dots[std::size_t(i)]);
    button->setProperty("tag", i);
    QObject::connect(button, &QAbstractButton::clicked, this, [f = actions.selectWidth, i] { if (f) f(i); });
    row->addWidget(button);
    widthButtons.push_back(button);
  }
  colorDivider = separator(this, 16);
  row->addWidget(colorDivider);
  for (int i = 0; i < 6; ++i) {
    auto* swatch = new CaptureBarButton(this, CaptureBarButton::Kind::swatch);
    // The palette must hold at least as many colours as this loop has steps.
    swatch->setSwatch(annotationPalette()[std::size_t(i)]);
    swatch->setProperty("tag", i);
    QObject::connect(swatch, &QAbstractButton::clicked, this, [f = actions.selectColor, i] { if (f) f(i); });
    row->addWidget(swatch);
    colorSwatches.push_back(swatch);
  }
  redactStyleDivider = separator(this, 16);
  row->addWidget(redactStyleDivider);
  const bool zh = prefersChinese();
  const std::array<const char*, 2> titles{zh ? "像素马赛克" : "Mosaic", zh ? "纯黑遮盖" : "Solid"};
  for (int i = 0; i < 2; ++i) {
    auto* button = new CaptureBarButton(this, CaptureBarButton::Kind::text);
    button->setTitle(QString::fromUtf8(titles[std::size_t(i)]), 11, QFont::Medium);
    button->setProperty("tag", i);
    QObject::connect(button, &QAbstractButton::clicked, this, [f = actions.selectRedactStyle, i] { if (f) f(i); });
    row->addWidget(button);
    redactStyleButtons.push_back(button);
  }
  // These are the same starting values that CaptureInteraction gives its tool, colour, width and
  // redaction style.
  refresh(CaptureTool::none, 0, 1, RedactStyle::mosaic);
}

// An unchanged state returns early, which spares a layout pass on repeated calls. Visibility
// altered outside this method is therefore not restored until the state differs.
void CaptureSubToolbar::refresh(CaptureTool activeTool, int colorIndex, int widthIndex, RedactStyle style) {
  const State state{activeTool, colorIndex, widthIndex, style};
  if (shown_ == state) return;
  shown_ = state;
  const bool redact = activeTool == CaptureTool::redact;
  for (int i = 0; i < int(colorSwatches.size()); ++i) {
    colorSwatches[std::size_t(i)]->setSelected(i == colorIndex);
    colorSwatches[std::size_t(i)]->setVisible(!redact);
  }
  for (int i = 0; i < int(widthButtons.size()); ++i) widthButtons[std::size_t(i)]->setSelected(i == widthIndex);
  // Without the swatches one divider stands between the widths and the styles.
  colorDivider->setVisible(!redact);
  redactStyleDivider->setVisible(redact);
  for (int i = 0; i < int(redactStyleButtons.size()); ++i) {
    // Button order must follow the integer values of RedactStyle for the right one to light up.
    redactStyleButtons[std::size_t(i)]->setSelected(i == int(style));
    redactStyleButtons[std::size_t(i)]->setVisible(redact);
  }
  // Hiding or showing controls changes the width the row needs. layoutToolbarFrames() takes this
  // bar's size as input, so refresh before measuring for placement.
  adjustSize();
}

}  // namespace quorvane
