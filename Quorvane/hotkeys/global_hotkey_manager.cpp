#include "Quorvane/hotkeys/global_hotkey_manager.h"

#include <unistd.h>

#include <QTimer>

#include "platform/x11/x11_session.h"
#include "shared/carbon_key_codes.h"
#include "shared/support_folders.h"

namespace quorvane {

std::optional<x11::KeyChord> keyChordForBinding(const HotkeyBinding& binding) {
  if (!binding.isValidGlobalShortcut()) return std::nullopt;
  const auto keycode = xKeycodeForCarbon(binding.keyCode);
  if (!keycode || *keycode > 255) return std::nullopt;
  std::uint16_t modifiers = 0;
  if (binding.modifiers & HotkeyBinding::controlMask) modifiers |= x11::controlModifier;
  if (binding.modifiers & HotkeyBinding::optionMask) modifiers |= x11::altModifier;
  if (binding.modifiers & HotkeyBinding::shiftMask) modifiers |= x11::shiftModifier;
  if (binding.modifiers & HotkeyBinding::commandMask) modifiers |= x11::superModifier;
  return x11::KeyChord{static_cast<xcb_keycode_t>(*keycode), modifiers};
}

GlobalHotkeyManager& GlobalHotkeyManager::shared() {
  // Never destroyed: its grabs live on Qt's connection, which ends with the process.
  static GlobalHotkeyManager* instance = [] {
    std::unique_ptr<x11::KeyGrabs> grabs;
    x11::Connection* connection = x11::Connection::qt();
    // Under Wayland an X11 client's grabs reach only other X11 clients.
    const bool wayland = x11::sessionState(connection).problem == x11::SessionProblem::waylandSession;
    if (connection && !wayland) grabs = std::make_unique<x11::XcbKeyGrabs>(*connection);
    return new GlobalHotkeyManager(std::move(grabs), supportFileURL("registered_hotkeys.json"),
                                   static_cast<std::int32_t>(::getpid()));
  }();
  return *instance;
}

GlobalHotkeyManager::GlobalHotkeyManager(std::unique_ptr<x11::KeyGrabs> grabs,
                                         std::filesystem::path stateURL, std::int32_t processID)
    : grabs_(std::move(grabs)), stateURL_(std::move(stateURL)), processID_(processID) {
  activeHotkeys.processID = processID_;
  if (grabs_) grabs_->setPressHandler([this](const x11::KeyChord& chord) { onPress(chord); });
}

GlobalHotkeyManager::~GlobalHotkeyManager() {
  *alive_ = false;
  if (!grabs_) return;
  grabs_->setPressHandler({});
  if (!isSuspended()) {
    for (const auto& [id, registration] : registrations_) grabs_->ungrab(registration.chord);
  }
}

std::map<HotkeyID, HotkeyBinding> GlobalHotkeyManager::wantedBindings(const QuorvanePreferences& preferences) const {
  std::map<HotkeyID, HotkeyBinding> wanted;
  for (HotkeyID id : allHotkeyIDs) {
    const bool capture = identifier(id) < 2000;
    if (id == HotkeyID::selectionAI && !preferences.ai.enabled) continue;
    if (capture ? !preferences.enableCaptureHotkeys : !preferences.enableWindowHotkeys) continue;
    // A cleared custom binding gives none: switched off, not a failure.
    if (auto binding = preferences.effectiveBinding(hotkeyName(id))) wanted.emplace(id, *binding);
  }
  return wanted;
}

void GlobalHotkeyManager::registerHotkeys(const QuorvanePreferences& preferences, Handler handler) {
  handler_ = std::move(handler);
  if (isSuspended()) {
    pendingPreferences_ = preferences;
    return;
  }
  const auto wanted = wantedBindings(preferences);

  for (auto it = registrations_.begin(); it != registrations_.end();) {
    const auto want = wanted.find(it->first);
    if (want != wanted.end() && want->second == it->second.binding) {
      ++it;
      continue;
    }
    if (grabs_) grabs_->ungrab(it->second.chord);
    it = registrations_.erase(it);
  }

  std::set<std::string> failures;
  for (const auto& [id, binding] : wanted) {
    if (registrations_.contains(id)) continue;
    if (auto chord = registerHotkey(id, binding)) {
      registrations_.emplace(id, Registration{binding, *chord});
    } else {
      failures.emplace(hotkeyName(id));
    }
  }
  setFailures(std::move(failures));
  publishActiveHotkeys();
}

std::optional<x11::KeyChord> GlobalHotkeyManager::registerHotkey(HotkeyID id, const HotkeyBinding& binding) {
  const auto chord = keyChordForBinding(binding);
  if (!chord) {
    logger_.notice("Hotkey {} could not be registered (unusable binding {} / {})", Public(hotkeyName(id)),
                   binding.keyCode, binding.modifiers);
    return std::nullopt;
  }
  if (!grabs_) {
    logger_.notice("Hotkey {} could not be registered (no X11 session)", Public(hotkeyName(id)));
    return std::nullopt;
  }
  auto grabbed = grabs_->grab(*chord);
  if (!grabbed) {
    logger_.notice("Hotkey {} could not be registered ({})", Public(hotkeyName(id)),
                   Public(x11::describe(grabbed.error())));
    return std::nullopt;
  }
  return chord;
}

void GlobalHotkeyManager::setFailures(std::set<std::string> failures) {
  if (failures == registrationFailures_) return;
  registrationFailures_ = std::move(failures);
  Q_EMIT registrationFailuresChanged();
}

void GlobalHotkeyManager::publishActiveHotkeys() {
  ActiveHotkeys now{processID_, {}};
  for (const auto& [id, registration] : registrations_) {
    now.bindings.emplace(std::string(hotkeyName(id)), registration.binding);
  }
  const bool changed = now != activeHotkeys;
  activeHotkeys = std::move(now);
  if (changed) Q_EMIT activeHotkeysChanged();
  if (publishedHotkeys_ == activeHotkeys) return;
  // Written whole to a temporary file and renamed: the extension never reads half a file.
  if (auto written = writeActiveHotkeys(stateURL_, activeHotkeys); !written) {
    logger_.error("Could not publish active hotkeys: {}", Private(written.error().message()));
    return;
  }
  publishedHotkeys_ = activeHotkeys;
}

void GlobalHotkeyManager::onPress(const x11::KeyChord& chord) {
  for (const auto& [id, registration] : registrations_) {
    if (registration.chord != chord) continue;
    // The grab's event handler returns before any work starts.
    QTimer::singleShot(0, this, [this, id = id] { dispatchHotkey(id); });
    return;
  }
}

void GlobalHotkeyManager::dispatchHotkey(HotkeyID id) {
  logger_.info("Hotkey {} pressed", Public(hotkeyName(id)));
  if (handler_) handler_(id);
}

std::shared_ptr<void> GlobalHotkeyManager::suspendGrabs() {
  if (suspensions_++ == 0 && grabs_) {
    for (const auto& [id, registration] : registrations_) grabs_->ungrab(registration.chord);
  }
  // The token may outlive the manager (a recorder destroyed at exit).
  return std::shared_ptr<void>(nullptr, [this, alive = std::weak_ptr<bool>(alive_)](void*) {
    if (alive.lock()) resume();
  });
}

void GlobalHotkeyManager::resume() {
  if (--suspensions_ > 0) return;
  std::set<std::string> failures = registrationFailures_;
  bool lost = false;
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    // Another application may have taken a combination meanwhile.
    if (grabs_ && grabs_->grab(it->second.chord)) {
      ++it;
      continue;
    }
    logger_.notice("Hotkey {} could not be registered again", Public(hotkeyName(it->first)));
    failures.emplace(hotkeyName(it->first));
    it = registrations_.erase(it);
    lost = true;
  }
  if (auto pending = std::exchange(pendingPreferences_, std::nullopt)) {
    registerHotkeys(*pending, handler_);
    return;
  }
  if (lost) {
    setFailures(std::move(failures));
    publishActiveHotkeys();
  }
}

}  // namespace quorvane
