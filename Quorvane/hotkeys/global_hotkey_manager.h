#pragma once

#include <QObject>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Quorvane/hotkeys/desktop_shortcuts.h"
#include "platform/log/logger.h"
#include "platform/x11/x11_keys.h"
#include "shared/active_hotkeys.h"
#include "shared/hotkey_id.h"
#include "shared/preferences.h"

namespace quorvane {

// The X key chord of a binding: its Carbon key code through the key table, Command as Super and
// Option as Alt. None for a cleared binding, a key the table does not know, or a binding without
// Ctrl, Alt or Super (a plain or Shift-only key would swallow typing everywhere).
std::optional<x11::KeyChord> keyChordForBinding(const HotkeyBinding& binding);

// The 22 global shortcuts: keeps the system-wide key grabs in step with the preferences,
// reports the ones that could not be registered, hands every press to the application's
// handler on the main loop and publishes what is registered in registered_hotkeys.json.
// Main thread only.
class GlobalHotkeyManager final : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(HotkeyID)>;
  // Created on first use on Qt's X11 connection; without one (another platform, a Wayland
  // session) nothing can be registered and every wanted shortcut is a failure.
  static GlobalHotkeyManager& shared();

  // `grabs` null: no shortcut can be registered. `desktop` (may be null) names the
  // combinations the desktop keeps; they are failures, and a change of them registers again.
  GlobalHotkeyManager(std::unique_ptr<x11::KeyGrabs> grabs, std::filesystem::path stateURL,
                      std::int32_t processID, std::unique_ptr<DesktopShortcuts> desktop = nullptr);
  ~GlobalHotkeyManager() override;

  // Makes the registrations match the preferences, as a diff against what is registered now;
  // stores `handler` for later presses. Preferences whose shortcuts are unchanged (the AI
  // fields, the language, ...) touch nothing. Failures are tried again when the shortcut
  // preferences or the desktop's keybindings change, and logged once per change of the
  // failed set.
  void registerHotkeys(const QuorvanePreferences& preferences, Handler handler);

  // Key names of the shortcuts the last registerHotkeys wanted but could not register.
  const std::set<std::string>& registrationFailures() const { return registrationFailures_; }

  // This process and the bindings registered now, by key name.
  ActiveHotkeys activeHotkeys;

  // Calls the handler with `id` when one is stored.
  void dispatchHotkey(HotkeyID id);

  // Releases every grab until the last returned token is gone, so a key recorder receives
  // combinations that are registered shortcuts; the grabs come back then. A registration
  // asked for meanwhile runs at that point.
  [[nodiscard]] std::shared_ptr<void> suspendGrabs();
  bool isSuspended() const { return suspensions_ > 0; }

 Q_SIGNALS:
  void registrationFailuresChanged();
  // activeHotkeys changed (the menus that show shortcuts rebuild on it).
  void activeHotkeysChanged();

 private:
  struct Registration {
    HotkeyBinding binding;
    x11::KeyChord chord;
  };
  std::map<HotkeyID, HotkeyBinding> wantedBindings(const QuorvanePreferences& preferences) const;
  // The chord registered, or why not (for the log).
  std::expected<x11::KeyChord, std::string> registerHotkey(HotkeyID id, const HotkeyBinding& binding);
  void registerWanted();
  void desktopKeybindingsChanged();
  void setFailures(std::set<std::string> failures);
  void publishActiveHotkeys();
  void resume();
  void onPress(const x11::KeyChord& chord);

  Logger logger_{"local.quorvane", "hotkeys"};
  std::unique_ptr<x11::KeyGrabs> grabs_;
  std::unique_ptr<DesktopShortcuts> desktop_;
  std::set<x11::KeyChord> desktopHeld_;
  bool desktopChangePending_ = false;
  bool desktopChangedWhileSuspended_ = false;
  std::optional<std::map<HotkeyID, HotkeyBinding>> wanted_;  // as of the last registration
  std::filesystem::path stateURL_;
  std::int32_t processID_;
  std::set<std::string> registrationFailures_;
  std::optional<ActiveHotkeys> publishedHotkeys_;
  std::map<HotkeyID, Registration> registrations_;
  Handler handler_;
  int suspensions_ = 0;
  std::optional<QuorvanePreferences> pendingPreferences_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane
