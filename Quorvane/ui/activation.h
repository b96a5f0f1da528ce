#pragma once

class QWidget;

namespace quorvane {

// Tracked like a Dock icon would be: `regular` while something of ours is open, `accessory`
// otherwise. It changes nothing on screen; the background rules and the tests read it.
enum class ActivationPolicy { regular, accessory };

ActivationPolicy activationPolicy();
void setActivationPolicy(ActivationPolicy policy);

// Brings a window of ours to the front with the keyboard focus, whatever else is active.
void activateWindow(QWidget& window);

}  // namespace quorvane
