#pragma once

#include <string>

class QWidget;

namespace quorvane {

// Tracked like a Dock icon would be: `regular` while something of ours is open, `accessory`
// otherwise. It changes nothing on screen; the background rules and the tests read it.
enum class ActivationPolicy { regular, accessory };

ActivationPolicy activationPolicy();
void setActivationPolicy(ActivationPolicy policy);

// Brings a window of ours to the front with the keyboard focus, whatever else is active. On X11
// the request carries the time of the user's action that asked for it: the caller's (see
// CallerActivation) or, without one, the server's now; a window manager that prevents focus
// stealing would otherwise leave the window behind the one the user last used.
void activateWindow(QWidget& window);

// While it lives, windows brought up by activateWindow answer a request from outside (a menu
// item in Files, a second launch) whose caller passed `token`: an X11 startup notification ID
// or activation token, which carries the time of the user's action; empty when there is none.
class CallerActivation {
 public:
  explicit CallerActivation(std::string token);
  ~CallerActivation();
  CallerActivation(const CallerActivation&) = delete;
  CallerActivation& operator=(const CallerActivation&) = delete;

 private:
  std::string previous_;
};

}  // namespace quorvane
