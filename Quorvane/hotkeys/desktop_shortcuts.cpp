/*
 * Works out which key chords GNOME's window manager keeps for itself, by turning the accelerator
 * texts of its keybinding settings into X chords. The running window manager is checked first, so
 * another desktop yields an empty set. A change handler goes straight to the settings reader and
 * is not filtered by that check.
 */
#include "Quorvane/hotkeys/desktop_shortcuts.h"

#include <array>
#include <string_view>

#include "platform/desktop/gnome_keybindings.h"
#include "platform/x11/x11_session.h"

namespace quorvane {
namespace {

// The window managers that read GNOME's keybinding schemas.
bool readsGnomeKeybindings(std::string_view windowManager) {
  constexpr std::array<std::string_view, 3> names{"GNOME Shell", "Mutter", "Metacity"};
  for (auto name : names) {
    if (windowManager == name) return true;
  }
  return false;
}

class GnomeDesktopShortcuts final : public DesktopShortcuts {
 public:
  explicit GnomeDesktopShortcuts(x11::Connection& connection) : connection_(connection) {}

  std::set<x11::KeyChord> heldChords() override {
    // Asked each time: the window manager may have been replaced since.
    if (!readsGnomeKeybindings(x11::sessionState(&connection_).windowManager)) return {};
    std::set<x11::KeyChord> held;
    for (const auto& text : keybindings_.accelerators()) {
      const auto accelerator = x11::parseAccelerator(text);
      // Text that does not parse is passed over, so one odd setting does not hide the others.
      if (!accelerator) continue;
      // The set absorbs duplicates when two keybindings share a chord.
      for (const auto& chord : x11::chordsForAccelerator(connection_, *accelerator)) held.insert(chord);
    }
    return held;
  }

  void setChangeHandler(std::function<void()> handler) override { keybindings_.setChangeHandler(std::move(handler)); }

 private:
  x11::Connection& connection_;
  desktop::GnomeKeybindings keybindings_;
};

}  // namespace

std::unique_ptr<DesktopShortcuts> gnomeDesktopShortcuts(x11::Connection& connection) {
  return std::make_unique<GnomeDesktopShortcuts>(connection);
}

}  // namespace quorvane
