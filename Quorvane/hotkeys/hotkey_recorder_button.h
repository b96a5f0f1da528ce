#pragma once

#include <QPushButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shared/hotkey_binding.h"

class QKeyEvent;
class QVariantAnimation;

namespace quorvane {

// The pill that records one global shortcut: a click starts recording, the next key with Ctrl,
// Alt or Super becomes the binding, Escape cancels, Delete or Backspace clears. While it records,
// every key press of the application goes to it, and the registered global shortcuts are
// suspended so a combination that is already a shortcut reaches it too; they come back however
// the recording ends (a key, a click, the control hidden or destroyed).
class HotkeyRecorderButton final : public QPushButton {
 public:
  // Called with the new binding, or none when the user cleared the shortcut.
  using RecordHandler = std::function<void(std::optional<HotkeyBinding>)>;

  HotkeyRecorderButton(std::string actionTitle, std::optional<HotkeyBinding> currentBinding,
                       RecordHandler onRecord, QWidget* parent = nullptr);
  explicit HotkeyRecorderButton(QWidget* parent = nullptr) : HotkeyRecorderButton({}, {}, {}, parent) {}
  ~HotkeyRecorderButton() override;

  void setActionTitle(const std::string& title);
  const std::string& actionTitle() const { return actionTitle_; }
  void setCurrentBinding(std::optional<HotkeyBinding> binding);
  const std::optional<HotkeyBinding>& currentBinding() const { return binding_; }
  void setOnRecord(RecordHandler handler) { onRecord_ = std::move(handler); }

  bool isRecording() const { return recording_; }
  void startRecording();
  void stopRecording();
  // One key press while recording, as a Carbon key code and Carbon modifier mask.
  void recordKeyEvent(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);

  // The text shown now ("Press keys…", "Not Set" or the shortcut), in the current language.
  QString stateText() const;
  // Re-reads the texts in the current language.
  void refreshTexts();

  // 0 at rest .. 1 recording, as drawn now.
  double recordingProgress() const { return recordingProgress_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void animateRecording();

  std::string actionTitle_;
  std::optional<HotkeyBinding> binding_;
  RecordHandler onRecord_;
  bool recording_ = false;
  // Held while recording: the global shortcuts stay released until it goes.
  std::shared_ptr<void> suspension_;
  double recordingProgress_ = 0;  // 0 idle .. 1 recording, animated
  QVariantAnimation* animation_ = nullptr;
};

// The Carbon key code of a pressed key, from its X keycode (the key's position) when the platform
// gives one, else from Qt's key; none for a key the table does not know.
std::optional<std::uint32_t> carbonKeyCodeForEvent(const QKeyEvent& event);
// Ctrl, Alt, Shift and Super as a Carbon mask; other modifiers are not carried over.
std::uint32_t carbonModifiersFor(Qt::KeyboardModifiers modifiers);

}  // namespace quorvane
