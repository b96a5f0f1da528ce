/*
 * Draws a pill-shaped button that turns one key press into a Carbon key code and a Carbon modifier
 * mask. A click toggles recording_; while it is set, keyPressEvent translates the Qt event through
 * carbonKeyCodeForEvent and carbonModifiersFor and passes both numbers to recordKey, which clears,
 * cancels, refuses or accepts. The result leaves through onRecord, and binding_ stays as it was
 * until the owner calls setCurrentBinding. Losing focus or being hidden also ends a recording,
 * which gives the keyboard back.
 */
#include "Quorvane/preferences/hotkey_recorder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "Quorvane/preferences/preferences_style.h"
#include "shared/carbon_key_codes.h"
#include "shared/localization.h"

namespace quorvane {

namespace {
constexpr std::uint32_t kDelete = 51, kForwardDelete = 117, kEscape = 53;
}

// Qt flags other than these four, such as the keypad one, are dropped: Ctrl+Shift gives
// controlMask | shiftMask.
std::uint32_t carbonModifiersFor(Qt::KeyboardModifiers modifiers) {
  std::uint32_t mask = 0;
  if (modifiers & Qt::ControlModifier) mask |= HotkeyBinding::controlMask;
  if (modifiers & Qt::AltModifier) mask |= HotkeyBinding::optionMask;
  if (modifiers & Qt::ShiftModifier) mask |= HotkeyBinding::shiftMask;
  if (modifiers & Qt::MetaModifier) mask |= HotkeyBinding::commandMask;
  return mask;
}

std::optional<std::uint32_t> carbonKeyCodeForEvent(const QKeyEvent& event) {
  // The scan code stands for the physical key, so it goes first. Zero means the event carries
  // none, and a code without a Carbon match falls through to Qt's key.
  if (event.nativeScanCode() != 0) {
    if (auto code = carbonCodeForXKeycode(event.nativeScanCode())) return code;
  }
  switch (event.key()) {
    case Qt::Key_Escape: return kEscape;
    case Qt::Key_Backspace: return kDelete;
    case Qt::Key_Delete: return kForwardDelete;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 36;
    case Qt::Key_Tab: return 48;
    case Qt::Key_Space: return 49;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    default: break;
  }
  // Qt numbers printable ASCII keys by their character, letters in upper case: Key_A is 0x41 and
  // is looked up as "A". The range also keeps the narrowing to char lossless.
  if (event.key() >= 0x20 && event.key() < 0x7F) {
    const char c = char(event.key());
    for (const CarbonKey& key : carbonKeyTable()) {
      if (key.name.size() == 1 && key.name[0] == c) return key.carbonCode;
    }
  }
  return std::nullopt;
}

HotkeyRecorderPill::HotkeyRecorderPill(QWidget* parent) : QPushButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  QObject::connect(this, &QPushButton::clicked, this, [this] {
    if (recording_) {
      stopRecording();
    } else {
      startRecording();
    }
  });
  refreshTexts();
}

void HotkeyRecorderPill::setActionTitle(const std::string& title) {
  setAccessibleName(QString::fromStdString(title));
}

void HotkeyRecorderPill::setCurrentBinding(std::optional<HotkeyBinding> binding) {
  // A cleared binding is stored as none, so one test on binding_ covers both.
  if (binding && binding->isCleared()) binding.reset();
  if (binding == binding_) return;
  binding_ = binding;
  refreshTexts();
}

QString HotkeyRecorderPill::stateText() const {
  if (recording_) return QString::fromStdString(localized("按下快捷键…", "Press keys…"));
  if (!binding_) return QString::fromStdString(localized("未设置", "Not Set"));
  return QString::fromStdString(binding_->displayString());
}

void HotkeyRecorderPill::refreshTexts() {
  setToolTip(QString::fromStdString(
      localized("点击录制新快捷键（Esc 取消，Delete 清除）", "Click to record (Esc cancels, Delete clears)")));
  setAccessibleDescription(stateText());
  // The wanted width follows the text, so the layout has to hear of the change as well as the
  // painter.
  updateGeometry();
  update();
}

void HotkeyRecorderPill::startRecording() {
  recording_ = true;
  // Focus is taken so that losing it later reaches focusOutEvent, which ends the recording.
  setFocus(Qt::MouseFocusReason);
  grabKeyboard();
  refreshTexts();
}

void HotkeyRecorderPill::stopRecording() {
  // focusOutEvent and hideEvent call this whether or not a recording runs; the test keeps
  // releaseKeyboard paired with a grab made here.
  if (!recording_) return;
  recording_ = false;
  releaseKeyboard();
  refreshTexts();
}

void HotkeyRecorderPill::recordKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  if (!recording_) return;
  // These keys are tested before the modifiers, so Ctrl+Delete clears as well, and none of them
  // can become a shortcut.
  if (keyCode == kDelete || keyCode == kForwardDelete) {
    stopRecording();
    if (onRecord) onRecord(std::nullopt);
    return;
  }
  if (keyCode == kEscape) {
    stopRecording();
    return;
  }
  const std::uint32_t mask = modifiers & (HotkeyBinding::controlMask | HotkeyBinding::optionMask |
                                          HotkeyBinding::shiftMask | HotkeyBinding::commandMask);
  // Shift does not count as enough: Shift+A beeps and recording goes on, while Ctrl+Shift+A passes
  // with both bits in mask.
  if ((mask & (HotkeyBinding::controlMask | HotkeyBinding::optionMask | HotkeyBinding::commandMask)) == 0) {
    QApplication::beep();
    return;
  }
  // Recording ends before the callback, so onRecord finds the keyboard released and can set the
  // new binding at once.
  stopRecording();
  if (onRecord) onRecord(HotkeyBinding{keyCode, mask});
}

void HotkeyRecorderPill::keyPressEvent(QKeyEvent* event) {
  if (!recording_) {
    QPushButton::keyPressEvent(event);
    return;
  }
  event->accept();
  switch (event->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
      return;  // a modifier alone is not a shortcut yet
    default: break;
  }
  const auto code = carbonKeyCodeForEvent(*event);
  if (!code) {
    QApplication::beep();
    return;
  }
  recordKey(*code, carbonModifiersFor(event->modifiers()));
}

void HotkeyRecorderPill::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  stopRecording();
}

void HotkeyRecorderPill::hideEvent(QHideEvent* event) {
  QPushButton::hideEvent(event);
  stopRecording();
}

QSize HotkeyRecorderPill::sizeHint() const {
  const QFont font = binding_ && !recording_ ? monospacedUIFont(11.5, QFont::DemiBold) : uiFont(11);
  const int text = QFontMetrics(font).horizontalAdvance(stateText()) + (recording_ ? 10 : 0);
  // Short texts share one width: a text of 60 px gives 108, one of 120 px gives 136.
  return {std::max(92, text) + 16, QFontMetrics(font).height() + 8};
}

void HotkeyRecorderPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  QColor primary = palette().color(QPalette::WindowText);
  // The pen is centred on the path and at most 1.2 wide, so 0.6 lies outside it; the 0.75 inset
  // keeps that within the widget.
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  QPainterPath path;
  path.addRoundedRect(box, 6, 6);
  QColor fill = recording_ ? accent : primary;
  fill.setAlphaF(recording_ ? 0.12 : 0.06);
  painter.fillPath(path, fill);
  QColor border = recording_ ? accent : primary;
  if (!recording_) border.setAlphaF(0.08);
  painter.setPen(QPen(border, recording_ ? 1.2 : 0.75));
  painter.drawPath(path);

  QFont font;
  QColor color;
  if (recording_) {
    font = uiFont(11, QFont::Medium);
    color = accent;
  } else if (!binding_) {
    font = uiFont(11);
    color = tertiaryTextColor(*this);
  } else {
    font = monospacedUIFont(11.5, QFont::DemiBold);
    color = primary;
  }
  painter.setFont(font);
  const QString text = stateText();
  const int textWidth = QFontMetrics(font).horizontalAdvance(text);
  const int dot = recording_ ? 10 : 0;
  // Dot and text are centred as one group; the dot's 10 px are a 6 px circle and a 4 px gap. With
  // a width of 120 and a text of 70, left is 20 and the text starts at 30.
  const double left = (width() - textWidth - dot) / 2.0;
  if (recording_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(QRectF(left, height() / 2.0 - 3, 6, 6));
  }
  painter.setPen(color);
  painter.drawText(QRectF(left + dot, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace quorvane
