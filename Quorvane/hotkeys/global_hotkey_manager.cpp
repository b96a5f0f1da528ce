/*
 * Keeps system-wide key grabs in step with the shortcuts the preferences ask for. registerHotkeys
 * builds a wanted map, registerWanted compares it with registrations_ and grabs or releases the
 * difference, and publishActiveHotkeys writes the outcome to the state file. A press comes back
 * through onPress and the event loop to the stored handler. While a suspension token exists,
 * registrations_ keeps its entries although their grabs are released, and new requests are merely
 * noted until resume() acts on them.
 */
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
  // An X keycode fits in one byte; a larger value would be cut down to some other key by the cast
  // below.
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
    std::unique_ptr<DesktopShortcuts> desktop;
    if (connection && !wayland) {
      grabs = std::make_unique<x11::XcbKeyGrabs>(*connection);
      desktop = gnomeDesktopShortcuts(*connection);
    }
    return new GlobalHotkeyManager(std::move(grabs), supportFileURL("registered_hotkeys.json"),
                                   static_cast<std::int32_t>(::getpid()), std::move(desktop));
  }();
  return *instance;
}

GlobalHotkeyManager::GlobalHotkeyManager(std::unique_ptr<x11::KeyGrabs> grabs,
                                         std::filesystem::path stateURL, std::int32_t processID,
                                         std::unique_ptr<DesktopShortcuts> desktop)
    : grabs_(std::move(grabs)), desktop_(std::move(desktop)), stateURL_(std::move(stateURL)), processID_(processID) {
  // With the process ID in place, a first publish without bindings equals this value and emits no
  // signal, yet the file is still written because publishedHotkeys_ starts out empty.
  activeHotkeys.processID = processID_;
  if (grabs_) grabs_->setPressHandler([this](const x11::KeyChord& chord) { onPress(chord); });
  if (desktop_) desktop_->setChangeHandler([this] { desktopKeybindingsChanged(); });
}

GlobalHotkeyManager::~GlobalHotkeyManager() {
  *alive_ = false;
  // Both handlers capture this, so they are detached before the members they use are destroyed.
  if (desktop_) desktop_->setChangeHandler({});
  if (!grabs_) return;
  grabs_->setPressHandler({});
  // During a suspension the grabs are already released, so there is nothing to give back.
  if (!isSuspended()) {
    for (const auto& [id, registration] : registrations_) grabs_->ungrab(registration.chord);
  }
}

std::map<HotkeyID, HotkeyBinding> GlobalHotkeyManager::wantedBindings(const QuorvanePreferences& preferences) const {
  std::map<HotkeyID, HotkeyBinding> wanted;
  for (HotkeyID id : allHotkeyIDs) {
    // Identifiers below 2000 follow the capture switch, the others the window switch. selectionAI
    // has to pass the AI switch as well as the one for its group.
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
    // The newest preferences replace any noted earlier. resume() registers them with the handler
    // stored just above.
    pendingPreferences_ = preferences;
    return;
  }
  auto wanted = wantedBindings(preferences);
  // Most saved changes are not about shortcuts (every keystroke in a text field is one); a
  // file that could not be written is still tried again.
  if (wanted_ == wanted) {
    publishActiveHotkeys();
    return;
  }
  wanted_ = std::move(wanted);
  registerWanted();
}

void GlobalHotkeyManager::desktopKeybindingsChanged() {
  // One edit of the desktop's settings may report several keys: register once for all.
  if (std::exchange(desktopChangePending_, true)) return;
  QTimer::singleShot(0, this, [this] {
    desktopChangePending_ = false;
    // Before the first registerHotkeys there is nothing to redo; that call asks for the held
    // chords itself.
    if (!wanted_) return;
    if (isSuspended()) {
      desktopChangedWhileSuspended_ = true;  // resume() registers again
      return;
    }
    registerWanted();
  });
}

// Needs wanted_ to be set and the grabs not to be suspended; its callers check both. Everything
// outdated is released before anything new is grabbed. If two shortcuts swap Ctrl+1 and Ctrl+2,
// both chords are let go in the first loop, so no late ungrab can take away a chord that was just
// given to the other shortcut.
void GlobalHotkeyManager::registerWanted() {
  const auto& wanted = *wanted_;
  desktopHeld_ = desktop_ ? desktop_->heldChords() : std::set<x11::KeyChord>{};

  for (auto it = registrations_.begin(); it != registrations_.end();) {
    const auto want = wanted.find(it->first);
    if (want != wanted.end() && want->second == it->second.binding && !desktopHeld_.contains(it->second.chord)) {
      ++it;
      continue;
    }
    // Reached when the shortcut is no longer wanted, has another binding, or its chord now belongs
    // to the desktop. In the last case the second loop turns it into a failure.
    if (grabs_) grabs_->ungrab(it->second.chord);
    it = registrations_.erase(it);
  }

  std::set<std::string> failures;
  std::vector<std::pair<HotkeyID, std::string>> reasons;
  for (const auto& [id, binding] : wanted) {
    // It survived the loop above with the same binding, so its grab stays in place without a gap.
    if (registrations_.contains(id)) continue;
    if (auto chord = registerHotkey(id, binding)) {
      registrations_.emplace(id, Registration{binding, *chord});
    } else {
      failures.emplace(hotkeyName(id));
      reasons.emplace_back(id, chord.error());
    }
  }
  // Said once per change of the failed set, not on every registration.
  if (failures != registrationFailures_) {
    for (const auto& [id, reason] : reasons) {
      logger_.notice("Hotkey {} could not be registered ({})", Public(hotkeyName(id)), Public(reason));
    }
  }
  // Has to follow the logging, which compares the new set with the one this call replaces.
  setFailures(std::move(failures));
  publishActiveHotkeys();
}

std::expected<x11::KeyChord, std::string> GlobalHotkeyManager::registerHotkey(HotkeyID, const HotkeyBinding& binding) {
  const auto chord = keyChordForBinding(binding);
  if (!chord) {
    return std::unexpected("unusable binding " + std::to_string(binding.keyCode) + " / " +
                           std::to_string(binding.modifiers));
  }
  if (!grabs_) return std::unexpected("no X11 session");
  // The desktop takes its own keybindings first, whatever the grab would say.
  if (desktopHeld_.contains(*chord)) return std::unexpected(std::string(x11::describe(x11::KeyGrabError::heldByDesktop)));
  auto grabbed = grabs_->grab(*chord);
  if (!grabbed) return std::unexpected(std::string(x11::describe(grabbed.error())));
  return *chord;
}

void GlobalHotkeyManager::setFailures(std::set<std::string> failures) {
  if (failures == registrationFailures_) return;
  // Stored before the signal, so a slot that reads registrationFailures() sees the new set.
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
  // activeHotkeys is the state in memory, publishedHotkeys_ what the file last received. After a
  // failed write the two differ, so the next call writes again even when no binding has changed.
  if (publishedHotkeys_ == activeHotkeys) return;
  // Written whole to a temporary file and renamed: the extension never reads half a file.
  if (auto written = writeActiveHotkeys(stateURL_, activeHotkeys); !written) {
    logger_.error("Could not publish active hotkeys: {}", Private(written.error().message()));
    return;
  }
  publishedHotkeys_ = activeHotkeys;
}

void GlobalHotkeyManager::onPress(const x11::KeyChord& chord) {
  // The first registration in id order with this chord takes the press; a chord that is not
  // registered is ignored.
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
  // Suspensions are counted: the first releases the grabs, and later ones just raise the count.
  if (suspensions_++ == 0 && grabs_) {
    for (const auto& [id, registration] : registrations_) grabs_->ungrab(registration.chord);
  }
  // The token may outlive the manager (a recorder destroyed at exit).
  return std::shared_ptr<void>(nullptr, [this, alive = std::weak_ptr<bool>(alive_)](void*) {
    // A shared_ptr made from a null pointer still runs its deleter when the last copy goes, and
    // that is what ends the suspension.
    if (alive.lock()) resume();
  });
}

void GlobalHotkeyManager::resume() {
  // With two tokens out, dropping one takes the count from 2 to 1 and the grabs stay released.
  if (--suspensions_ > 0) return;
  // Worked on as a copy, because setFailures() compares against the stored set to decide whether
  // to emit.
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
    // Gone from registrations_ but still in wanted_, so the next registerWanted() tries it again.
    it = registrations_.erase(it);
    lost = true;
  }
  // Read and cleared before the branches, so the flag cannot linger into a later suspension
  // whichever way this one ends.
  const bool desktopChanged = std::exchange(desktopChangedWhileSuspended_, false);
  if (auto pending = std::exchange(pendingPreferences_, std::nullopt)) {
    // Registered afresh, so what was lost meanwhile is tried again with the rest.
    if (desktopChanged || lost) wanted_.reset();
    // Without the reset above, preferences that ask for the same shortcuts as before would match
    // wanted_ and return early, leaving the lost ones unregistered.
    registerHotkeys(*pending, handler_);
    return;
  }
  // Covers the lost shortcuts too: registerWanted() retries them and rebuilds the failed set, so
  // the local copy is not needed.
  if (desktopChanged && wanted_) {
    registerWanted();
    return;
  }
  // No new registration is due, so the loss is reported and published, and the shortcut waits for
  // a later change.
  if (lost) {
    setFailures(std::move(failures));
    publishActiveHotkeys();
  }
}

}  // namespace quorvane
