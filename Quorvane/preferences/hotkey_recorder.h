#pragma once

#include <QPushButton>
#include <functional>
#include <optional>
#include <string>

#include "shared/hotkey_binding.h"

namespace quorvane {

// The pill that records one shortcut: a click starts recording, the next key with Ctrl, Alt or
// Super becomes the binding, Escape cancels, Delete or Backspace clears. While it records it
// holds the keyboard, so no key reaches anything else.
class HotkeyRecorderPill final : public QPushButton {
 public:
  explicit HotkeyRecorderPill(QWidget* parent = nullptr);

  void setActionTitle(const std::string& title);
  void setCurrentBinding(std::optional<HotkeyBinding> binding);
  const std::optional<HotkeyBinding>& currentBinding() const { return binding_; }
  // A binding, or none when the user cleared the shortcut.
  std::function<void(std::optional<HotkeyBinding>)> onRecord;

  bool isRecording() const { return recording_; }
  void startRecording();
  void stopRecording();
  // The text shown now.
  QString stateText() const;
  // Handles one key press while recording (Carbon key code, Carbon modifier mask).
  void recordKey(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);
  // Re-reads the texts in the current language.
  void refreshTexts();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::optional<HotkeyBinding> binding_;
  bool recording_ = false;
};

// The Carbon code of a pressed key: from its X keycode when the platform gives one, else from
// Qt's key.
std::optional<std::uint32_t> carbonKeyCodeForEvent(const QKeyEvent& event);
std::uint32_t carbonModifiersFor(Qt::KeyboardModifiers modifiers);

}  // namespace quorvane
