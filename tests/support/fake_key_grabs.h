#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/x11/x11_keys.h"

namespace quorvane::testing {

// Key grabs without an X server: records every grab and ungrab, refuses the chords in
// `refused` as another client's, and presses a chord on request. The shared state outlives the
// object handed to the code under test.
class FakeKeyGrabs final : public x11::KeyGrabs {
 public:
  struct State {
    std::set<x11::KeyChord> grabbed;
    std::set<x11::KeyChord> refused;
    std::vector<x11::KeyChord> grabCalls;
    std::vector<x11::KeyChord> ungrabCalls;
    PressHandler handler;
    void press(const x11::KeyChord& chord) {
      if (grabbed.contains(chord) && handler) handler(chord);
    }
    void clearCalls() {
      grabCalls.clear();
      ungrabCalls.clear();
    }
  };

  explicit FakeKeyGrabs(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::expected<void, x11::KeyGrabError> grab(const x11::KeyChord& chord) override {
    state_->grabCalls.push_back(chord);
    if (state_->refused.contains(chord)) return std::unexpected(x11::KeyGrabError::heldElsewhere);
    if (!state_->grabbed.insert(chord).second) return std::unexpected(x11::KeyGrabError::alreadyGrabbed);
    return {};
  }
  void ungrab(const x11::KeyChord& chord) override {
    state_->ungrabCalls.push_back(chord);
    state_->grabbed.erase(chord);
  }
  void setPressHandler(PressHandler handler) override { state_->handler = std::move(handler); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::testing
