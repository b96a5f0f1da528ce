/*
 * Draws a pill-shaped button that records one global shortcut, and translates Qt key events into
 * Carbon key codes and masks. startRecording suspends the global grabs, filters the whole
 * application's events and grabs the keyboard; eventFilter then passes fresh key presses to
 * recordKeyEvent, which clears, cancels, rejects or accepts. stopRecording undoes the setup before
 * the record handler is called. The text, font and size switch at once with recording_, while
 * recordingProgress_ carries the colours and border gradually between the two looks.
 */
#include "Quorvane/hotkeys/hotkey_recorder_button.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Quorvane/ui/reduce_motion.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/ui/tactile_button_style.h"
#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "shared/carbon_key_codes.h"
#include "shared/localization.h"

namespace quorvane {
namespace {

// Carbon key codes under their Mac names: kDelete is the Backspace key, kForwardDelete the Delete
// key.
constexpr std::uint32_t kDelete = 51, kForwardDelete = 117, kEscape = 53;
constexpr int kMinimumWidth = 92, kPaddingX = 8, kPaddingY = 4, kDot = 6, kSpacing = 4;
constexpr double kCornerRadius = 6;

// Sizes are the design's points, which are pixels at 96 dpi.
QFont pillFont(double pixels, QFont::Weight weight, bool monospaced) {
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  // A point is 1/72 inch, so 11 pixels become 11 * 72 / 96 = 8.25 points.
  font.setPointSizeF(pixels * 72.0 / 96.0);
  font.setWeight(weight);
  return font;
}

// Keys pressed on the way to a combination. The filter swallows them, so holding down Ctrl first
// neither beeps nor ends the recording.
bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

// The shared recorder style: one per process is enough, buttons do not own it.
TactileButtonStyle& recorderStyle() {
  static TactileButtonStyle* style = new TactileButtonStyle(false);
  return *style;
}

}  // namespace

std::uint32_t carbonModifiersFor(Qt::KeyboardModifiers modifiers) {
  std::uint32_t mask = 0;
  if (modifiers & Qt::ControlModifier) mask |= HotkeyBinding::controlMask;
  if (modifiers & Qt::AltModifier) mask |= HotkeyBinding::optionMask;
  if (modifiers & Qt::ShiftModifier) mask |= HotkeyBinding::shiftMask;
  // Qt calls the Super key Meta on X11.
  if (modifiers & Qt::MetaModifier) mask |= HotkeyBinding::commandMask;
  // Keypad and group-switch bits have no counterpart here: Ctrl with a keypad key gives
  // controlMask alone.
  return mask;
}

std::optional<std::uint32_t> carbonKeyCodeForEvent(const QKeyEvent& event) {
  // The position is tried before the label, so the result does not depend on which letter the
  // current layout puts on the key.
  if (event.nativeScanCode() != 0) {
    if (auto code = carbonCodeForXKeycode(event.nativeScanCode())) return code;
  }
  // Also reached when there is a scan code but the lookup above does not know it.
  switch (event.key()) {
    case Qt::Key_Escape: return kEscape;
    case Qt::Key_Backspace: return kDelete;
    case Qt::Key_Delete: return kForwardDelete;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 36;
    // Shift+Tab arrives from Qt as Key_Backtab, though it is the same physical key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 48;
    case Qt::Key_Space: return 49;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    default: break;
  }
  // Without a scan code (no X11): the key by its US-layout name.
  if (event.key() > 0x20 && event.key() < 0x7F) {
    // For printable ASCII, Qt's key value is the character's own code, with letters in upper case:
    // Key_A is 0x41, so it matches an entry named "A". Longer names are skipped, as they cannot
    // equal a single character.
    const char c = static_cast<char>(event.key());
    for (const CarbonKey& key : carbonKeyTable()) {
      if (key.name.size() == 1 && key.name[0] == c) return key.carbonCode;
    }
  }
  return std::nullopt;
}

HotkeyRecorderButton::HotkeyRecorderButton(std::string actionTitle, std::optional<HotkeyBinding> currentBinding,
                                           RecordHandler onRecord, QWidget* parent)
    : QPushButton(parent), actionTitle_(std::move(actionTitle)), onRecord_(std::move(onRecord)) {
  // A cleared binding is kept as none, so stateText() and the painting have one unset case to
  // handle.
  if (currentBinding && !currentBinding->isCleared()) binding_ = currentBinding;
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFlat(true);
  recorderStyle().apply(*this);
  animation_ = new QVariantAnimation(this);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    recordingProgress_ = value.toDouble();
    update();
  });
  connect(this, &QPushButton::clicked, this, [this] {
    if (recording_) {
      stopRecording();
    } else {
      startRecording();
    }
  });
  refreshTexts();
}

HotkeyRecorderButton::~HotkeyRecorderButton() { stopRecording(); }

void HotkeyRecorderButton::setActionTitle(const std::string& title) {
  actionTitle_ = title;
  refreshTexts();
}

// Does not call the record handler, so an owner can pass a recorded binding back in without
// starting a loop.
void HotkeyRecorderButton::setCurrentBinding(std::optional<HotkeyBinding> binding) {
  if (binding && binding->isCleared()) binding.reset();
  if (binding == binding_) return;
  binding_ = binding;
  refreshTexts();
}

QString HotkeyRecorderButton::stateText() const {
  // Recording is tested first: an existing binding stays stored but hidden until the recording
  // ends.
  if (recording_) return QString::fromStdString(localized("按下快捷键…", "Press keys…"));
  if (!binding_) return QString::fromStdString(localized("未设置", "Not Set"));
  return QString::fromStdString(binding_->displayString());
}

void HotkeyRecorderButton::refreshTexts() {
  setAccessibleName(QString::fromStdString(actionTitle_));
  setAccessibleDescription(stateText());
  setToolTip(QString::fromStdString(
      localized("点击录制新快捷键（Esc 取消，Delete 清除）", "Click to record (Esc cancels, Delete clears)")));
  // The width follows the text, so the layout has to ask for the size again.
  updateGeometry();
  update();
}

void HotkeyRecorderButton::startRecording() {
  if (recording_) return;
  // Set before the calls below, because animateRecording() and refreshTexts() read it to choose
  // the target and the text.
  recording_ = true;
  // Our own grabs would take a combination that already is a shortcut before it arrives here.
  suspension_ = GlobalHotkeyManager::shared().suspendGrabs();
  // Installed on the application and not on this widget, so keys sent to another widget pass
  // through here first.
  qApp->installEventFilter(this);
  setFocus(Qt::MouseFocusReason);
  // Keys the desktop keeps for itself (workspace switching) reach an active grab as well.
  grabKeyboard();
  animateRecording();
  refreshTexts();
}

void HotkeyRecorderButton::stopRecording() {
  // Makes the call harmless when nothing is being recorded, so hideEvent() and the destructor need
  // no check of their own.
  if (!recording_) return;
  recording_ = false;
  qApp->removeEventFilter(this);
  releaseKeyboard();
  // If this was the last token, the manager's resume() runs inside this line: the grabs come back
  // and any postponed registration is carried out.
  suspension_.reset();
  animateRecording();
  refreshTexts();
}

// Outside a recording the call is ignored. A recorded binding goes to the handler alone; binding_
// keeps its old value, and so does the text shown, until setCurrentBinding() is called.
void HotkeyRecorderButton::recordKeyEvent(std::uint32_t keyCode, std::uint32_t modifiers) {
  if (!recording_) return;
  // Delete and Escape win over whatever modifiers are held.
  if (keyCode == kDelete || keyCode == kForwardDelete) {
    stopRecording();
    if (onRecord_) onRecord_(std::nullopt);
    return;
  }
  if (keyCode == kEscape) {
    stopRecording();
    return;
  }
  // Unknown bits are dropped, so that the stored mask holds nothing but these four modifiers.
  const std::uint32_t mask = modifiers & (HotkeyBinding::controlMask | HotkeyBinding::optionMask |
                                          HotkeyBinding::shiftMask | HotkeyBinding::commandMask);
  // Shift does not count by itself: Shift+A beeps and the recording goes on, while Ctrl+Shift+A is
  // accepted with both bits kept in the mask.
  if ((mask & (HotkeyBinding::controlMask | HotkeyBinding::optionMask | HotkeyBinding::commandMask)) == 0) {
    QApplication::beep();
    return;
  }
  // Our suspension ends before the handler runs, so a registration made from the handler is not
  // postponed on account of this button.
  stopRecording();
  if (onRecord_) onRecord_(HotkeyBinding{keyCode, mask});
}

bool HotkeyRecorderButton::eventFilter(QObject* watched, QEvent* event) {
  if (!recording_) return QPushButton::eventFilter(watched, event);
  // Every key press of the application is ours while recording; nothing else sees it.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting tells Qt to deliver the key as an ordinary KeyPress instead of triggering a menu
    // or button shortcut that uses the same keys.
    event->accept();
    return true;
  }
  // Swallowed like the presses, so no widget receives a release whose press it never saw.
  if (event->type() == QEvent::KeyRelease) return true;
  if (event->type() != QEvent::KeyPress) return QPushButton::eventFilter(watched, event);
  // Taken at its first stop (the window, or the widget it was sent to), so it goes no further.
  const auto& key = static_cast<const QKeyEvent&>(*event);
  // Without the auto-repeat test, holding down a plain A would beep again at each repeat.
  if (key.isAutoRepeat() || isModifierKey(key.key())) return true;
  if (auto code = carbonKeyCodeForEvent(key)) {
    recordKeyEvent(*code, carbonModifiersFor(key.modifiers()));
  } else {
    // A key without a Carbon code cannot be stored, so the recorder beeps and keeps waiting.
    QApplication::beep();
  }
  return true;
}

void HotkeyRecorderButton::hideEvent(QHideEvent* event) {
  stopRecording();
  // Nobody sees it go: it comes back at rest, neither pressed nor half way out of recording.
  setDown(false);
  // Has to come after stopRecording(), which has just started the animation back to idle.
  animation_->stop();
  // Stopping leaves the last animated value in place, so the resting value is set by hand.
  recordingProgress_ = 0;
  TactileButtonStyle::settle(*this);
  QPushButton::hideEvent(event);
}

void HotkeyRecorderButton::showEvent(QShowEvent* event) {
  // Texts changed while it was hidden were not laid out.
  updateGeometry();
  QPushButton::showEvent(event);
}

void HotkeyRecorderButton::animateRecording() {
  animation_->stop();
  // Starting from the value drawn now lets a recording that ends half way turn back without a
  // jump.
  animation_->setStartValue(recordingProgress_);
  animation_->setEndValue(recording_ ? 1.0 : 0.0);
  if (reduceMotion()) {
    // With reduced motion the change is shorter and its curve does not overshoot.
    animation_->setDuration(120);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
  } else {
    // Close to a spring of response 0.22 s with little overshoot.
    animation_->setDuration(220);
    animation_->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
  }
  animation_->start();
}

// Measures with the same fonts and the same three cases as paintEvent(); a change to one has to be
// made in the other, or the text no longer fits its pill.
QSize HotkeyRecorderButton::sizeHint() const {
  const QString text = stateText();
  const QFontMetrics recordingFont(pillFont(11, QFont::Medium, false));
  const QFontMetrics notSetFont(pillFont(11, QFont::Normal, false));
  const QFontMetrics bindingFont(pillFont(11.5, QFont::DemiBold, true));
  int width = 0;
  if (recording_) {
    width = kDot + kSpacing + recordingFont.horizontalAdvance(text);
  } else if (!binding_) {
    width = notSetFont.horizontalAdvance(text);
  } else {
    width = bindingFont.horizontalAdvance(text);
  }
  // One height in every state, so a line never moves when its shortcut is cleared or recorded.
  const int height = std::max({recordingFont.height(), notSetFont.height(), bindingFont.height()});
  // The minimum applies to the content, before the padding: a text 60 wide gives 92 + 16 = 108,
  // one 120 wide gives 120 + 16 = 136.
  return {std::max(width, kMinimumWidth) + 2 * kPaddingX, height + 2 * kPaddingY};
}

void HotkeyRecorderButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  const QColor primary = palette().color(QPalette::WindowText);
  // The OutBack curve runs past its end value, which would push the blended colours and the line
  // width beyond their limits.
  const double t = std::clamp(recordingProgress_, 0.0, 1.0);
  auto mix = [t](QColor idle, QColor active) {
    return QColor::fromRgbF(idle.redF() + (active.redF() - idle.redF()) * t,
                            idle.greenF() + (active.greenF() - idle.greenF()) * t,
                            idle.blueF() + (active.blueF() - idle.blueF()) * t,
                            idle.alphaF() + (active.alphaF() - idle.alphaF()) * t);
  };

  // The press effect of the shared button style, blended by its animated progress.
  const double press = TactileButtonStyle::pressProgress(*this);
  // Asks for the fully pressed look and blends towards it. With a pressed opacity of 0.8 and press
  // at 0.5, the painter gets 1 + (0.8 - 1) * 0.5 = 0.9.
  const PressedAppearance pressed = pressedAppearance(true, reduceMotion());
  painter.setOpacity(1 + (pressed.opacity - 1) * press);
  const QPointF centre = QRectF(rect()).center();
  const double scale = 1 + (pressed.scale - 1) * press;
  // Moving the origin to the centre and back makes the pill shrink around its middle instead of
  // towards the top left corner.
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);

  // Goes from 0.75 idle to 1.2 recording. A pen is centred on its path, so the outline is inset by
  // half of this: at 1.2, by 0.6 on each side.
  const double lineWidth = 0.75 + (1.2 - 0.75) * t;
  // Stroked inside the edge.
  const QRectF pill = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
  QPainterPath path;
  path.addRoundedRect(pill, kCornerRadius, kCornerRadius);
  painter.fillPath(path, mix(withAlpha(primary, 0.06), withAlpha(accent, 0.12)));
  painter.setPen(QPen(mix(withAlpha(primary, 0.08), accent), lineWidth));
  painter.drawPath(path);

  const QString text = stateText();
  QFont font;
  QColor colour;
  if (recording_) {
    font = pillFont(11, QFont::Medium, false);
    colour = accent;
  } else if (!binding_) {
    font = pillFont(11, QFont::Normal, false);
    colour = palette().color(QPalette::PlaceholderText);
  } else {
    font = pillFont(11.5, QFont::DemiBold, true);
    colour = primary;
  }
  const QFontMetrics metrics(font);
  const int textWidth = metrics.horizontalAdvance(text);
  const int contentWidth = recording_ ? kDot + kSpacing + textWidth : textWidth;
  // Dot and text are centred as one block. In a pill 108 wide, a text of 60 starts at (108 - 60) /
  // 2 = 24; while recording the block is 70 wide, so the dot starts at 19 and the text at 29.
  double x = (width() - contentWidth) / 2.0;
  if (recording_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(QRectF(x, (height() - kDot) / 2.0, kDot, kDot));
    x += kDot + kSpacing;
  }
  painter.setFont(font);
  painter.setPen(colour);
  // The measured advance is a whole number, so one spare pixel keeps rounding from cutting into
  // the last character.
  painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace quorvane
