#pragma once

#include <string>

#include "extension/menu_model.h"
#include "shared/quorvane_action.h"

namespace quorvane {

// Where the application listens on the session bus.
inline constexpr const char* kApplicationBusName = "local.quorvane";
inline constexpr const char* kApplicationObjectPath = "/local/quorvane";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

// Performs a chosen entry inside Files: a path copy to the clipboard, or the hand-off of an
// action to the application. Never blocks: the bus calls complete later on the main loop.
void performPayload(const MenuPayload& payload);

// Hands the action to the application with Open (which also starts it through D-Bus
// activation). Without a token, or without a URL, only Activate: the action is dropped. A
// call that met an instance on its way out is sent once more.
void sendToHost(const QuorvaneAction& action);

// Puts `text` on the clipboard of the default display; false when there is no display.
bool copyToClipboard(const std::string& text);

// The system beep of the default display.
void beep();

}  // namespace quorvane
