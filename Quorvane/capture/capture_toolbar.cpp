#include "Quorvane/capture/capture_toolbar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <cmath>

#include "Quorvane/ui/reduce_motion.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/capture/capture_geometry.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

const QColor kLabel(255, 255, 255, 235);
const QColor kAccent(0x0A, 0x84, 0xFF);

QWidget* separator(QWidget* parent, int height) {
  auto* line = new QWidget(parent);
  line->setFixedSize(1, height);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor(255, 255, 255, int(0.55 * 0.33 * 255)));
  line->setPalette(palette);
  return line;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ToolbarFrames layoutToolbarFrames(CaptureLaunchMode mode, const std::optional<QRectF>& selection,
                                  CaptureTool activeTool, QSizeF canvas, QSizeF toolbarSize,
                                  QSizeF subToolbarSize) {
  ToolbarFrames frames;
  if (mode != CaptureLaunchMode::freeze || !selection || selection->width() <= 12 ||
      selection->height() <= 12) {
    return frames;
  }
  // The placement rules count y upwards from the bottom of the display.
  const double W = canvas.width(), H = canvas.height();
  const QRectF area(QPointF(0, 0), canvas);
  const QRectF s = flipVertically(*selection, area);
  const double tw = toolbarSize.width(), th = toolbarSize.height();
  const double x = std::max(12.0, std::min(s.right() - tw, W - tw - 12));
  const double below = s.top() - th - 10;
  const bool above = below < 12;
  const double y = above ? std::min(s.bottom() + 10, H - th - 12) : below;
  const QRectF bar(std::round(x), std::round(y), tw, th);
  frames.toolbar = flipVertically(bar, area);
  if (activeTool == CaptureTool::none) return frames;
  const double sw = subToolbarSize.width(), sh = subToolbarSize.height();
  const double sx = std::max(12.0, std::min(bar.left(), W - sw - 12));
  double sy = above ? bar.bottom() + 6 : bar.top() - sh - 6;
  if (sy < 10) sy = bar.bottom() + 6;
  if (sy + sh > H - 10) sy = bar.top() - sh - 6;
  frames.subToolbar = flipVertically(QRectF(std::round(sx), std::round(sy), sw, sh), area);
  return frames;
}

const std::vector<const char*>& captureToolbarSymbols() {
  static const std::vector<const char*> symbols{
      "rectangle", "circle", "arrow.up.right", "scribble.variable", "highlighter",
      "checkerboard.rectangle", "1.circle", "textformat", "t.square", "translate",
      "arrow.uturn.backward", "arrow.uturn.forward", "text.viewfinder", "character.book.closed",
      "sparkles", "pin.fill", "square.and.arrow.down", "checkmark.circle.fill"};
  return symbols;
}

CaptureToolbarPanel::CaptureToolbarPanel(QWidget* parent, double cornerRadius)
    : QFrame(parent), radius_(cornerRadius) {
  setAttribute(Qt::WA_TranslucentBackground);
  hide();
}

void CaptureToolbarPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius_, radius_);
  painter.fillPath(path, QColor(28, 28, 30, 235));
  painter.setPen(QPen(QColor(255, 255, 255, int(0.18 * 255)), 0.5));
  painter.drawPath(path);
}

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
  QFont font = this->font();
  font.setPointSizeF(9.5);
  font.setWeight(QFont::Medium);
  for (const Entry& e : entries) {
    if (!e.zhTitle) {
      row->addWidget(separator(this, 24));
      continue;
    }
    if (e.tag < 0 && !withAI) continue;
    auto* button = new QToolButton(this);
    const QString title = qs(zh ? e.zhTitle : e.enTitle);
    button->setText(title);
    button->setIcon(QIcon(tintedSymbol(e.symbol, kLabel, 18, devicePixelRatioF())));
    button->setIconSize(QSize(18, 18));
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFont(font);
    button->setToolTip(qs(zh ? e.zhTip : e.enTip));
    button->setProperty("tag", std::max(e.tag, 0));
    button->setMinimumWidth(34);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; border-radius: 6px;"
                                         " padding: 2px 3px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(255,255,255,0.10); }"));
    if (auto action = e.action) QObject::connect(button, &QToolButton::clicked, this, [action] { action(); });
    row->addWidget(button);
    buttons_.push_back(button);
  }
  adjustSize();
}

void CaptureToolbar::highlightTool(CaptureTool tool) {
  for (QToolButton* button : buttons_) {
    const int tag = button->property("tag").toInt();
    if (tag < 1) continue;
    const bool on = tool != CaptureTool::none && tag == int(tool);
    button->setStyleSheet(
        on ? QStringLiteral("QToolButton { color: #0A84FF; border: none; border-radius: 6px; padding: 2px 3px;"
                            " background: rgba(10,132,255,0.2); }")
           : QStringLiteral("QToolButton { color: white; border: none; border-radius: 6px; padding: 2px 3px;"
                            " background: transparent; }"
                            "QToolButton:hover { background: rgba(255,255,255,0.10); }"));
    const char* symbol = captureToolbarSymbols()[std::size_t(tag - 1)];
    if (tag == 8 && !prefersChinese()) symbol = "t.square";
    button->setIcon(QIcon(tintedSymbol(symbol, on ? kAccent : kLabel, 18, devicePixelRatioF())));
  }
}

CaptureSubToolbar::CaptureSubToolbar(QWidget* parent, const CaptureToolbarActions& actions)
    : CaptureToolbarPanel(parent, 9) {
  auto* row = new QHBoxLayout(this);
  row->setSpacing(6);
  row->setContentsMargins(10, 5, 10, 5);
  row->setAlignment(Qt::AlignVCenter);
  const std::array<int, 3> dots{6, 9, 13};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QToolButton(this);
    button->setFixedSize(22, 22);
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("dot", dots[std::size_t(i)]);
    QPixmap dot(QSize(22, 22) * devicePixelRatioF());
    dot.setDevicePixelRatio(devicePixelRatioF());
    dot.fill(Qt::transparent);
    {
      QPainter p(&dot);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(kLabel);
      const double d = dots[std::size_t(i)];
      p.drawEllipse(QRectF(11 - d / 2, 11 - d / 2, d, d));
    }
    button->setIcon(QIcon(dot));
    button->setIconSize(QSize(22, 22));
    QObject::connect(button, &QToolButton::clicked, this, [f = actions.selectWidth, i] { if (f) f(i); });
    row->addWidget(button);
    widthButtons.push_back(button);
  }
  row->addWidget(separator(this, 16));
  for (int i = 0; i < 6; ++i) {
    auto* swatch = new QToolButton(this);
    swatch->setFixedSize(16, 16);
    swatch->setFocusPolicy(Qt::NoFocus);
    QObject::connect(swatch, &QToolButton::clicked, this, [f = actions.selectColor, i] { if (f) f(i); });
    row->addWidget(swatch);
    colorSwatches.push_back(swatch);
  }
  redactStyleDivider = separator(this, 16);
  row->addWidget(redactStyleDivider);
  const bool zh = prefersChinese();
  const std::array<const char*, 2> titles{zh ? "像素马赛克" : "Mosaic", zh ? "纯黑遮盖" : "Solid"};
  QFont font = this->font();
  font.setPointSizeF(11);
  font.setWeight(QFont::Medium);
  for (int i = 0; i < 2; ++i) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(titles[std::size_t(i)]));
    button->setFont(font);
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QToolButton::clicked, this, [f = actions.selectRedactStyle, i] { if (f) f(i); });
    row->addWidget(button);
    redactStyleButtons.push_back(button);
  }
  refresh(CaptureTool::none, 0, 1, RedactStyle::mosaic);
}

void CaptureSubToolbar::refresh(CaptureTool activeTool, int colorIndex, int widthIndex, RedactStyle style) {
  const bool redact = activeTool == CaptureTool::redact;
  for (int i = 0; i < int(colorSwatches.size()); ++i) {
    const QColor c = annotationPalette()[std::size_t(i)];
    const bool selected = i == colorIndex;
    colorSwatches[std::size_t(i)]->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 8px; border: %2px solid %3; }")
            .arg(c.name())
            .arg(selected ? 2.2 : 1.0)
            .arg(selected ? QStringLiteral("white") : QStringLiteral("rgba(0,0,0,0.25)")));
    colorSwatches[std::size_t(i)]->setVisible(!redact);
  }
  for (int i = 0; i < int(widthButtons.size()); ++i) {
    widthButtons[std::size_t(i)]->setStyleSheet(
        i == widthIndex ? QStringLiteral("QToolButton { border: none; border-radius: 6px; background: rgba(10,132,255,0.24); }")
                        : QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }"));
  }
  redactStyleDivider->setVisible(redact);
  for (int i = 0; i < int(redactStyleButtons.size()); ++i) {
    const bool on = i == int(style);
    redactStyleButtons[std::size_t(i)]->setVisible(redact);
    redactStyleButtons[std::size_t(i)]->setStyleSheet(
        on ? QStringLiteral("QToolButton { color: #0A84FF; border: none; border-radius: 5px; padding: 1px 4px;"
                            " background: rgba(10,132,255,0.22); }")
           : QStringLiteral("QToolButton { color: white; border: none; border-radius: 5px; padding: 1px 4px;"
                            " background: transparent; }"));
  }
  adjustSize();
}

}  // namespace quorvane
