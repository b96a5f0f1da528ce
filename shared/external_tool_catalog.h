#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/external_tool.h"
#include "shared/preferences.h"

namespace quorvane {

// A known terminal or editor and where Linux installs it.
struct ExternalToolDefinition {
  std::string id;
  std::string displayName;
  // Desktop-file IDs without ".desktop", tried in order; the first application found wins.
  std::vector<std::string> desktopIDs;
  ExternalToolKind kind = ExternalToolKind::terminal;
  // A program looked up in PATH when no desktop entry is found (Debian's alternatives link).
  std::string fallbackExecutable;
  // The WM_CLASS names (instance or class, lower case) of its windows besides the desktop IDs.
  std::vector<std::string> windowClasses;
};

// The catalog in detection order: the terminals and editors that exist on Linux, then Linux's
// own terminals and editors.
const std::vector<ExternalToolDefinition>& builtInExternalTools();

// Whether a window with this WM_CLASS (instance, class) belongs to one of the catalog's terminals:
// Ctrl+C there interrupts the running program instead of copying. Case is ignored.
bool isTerminalWindowClass(std::string_view instance, std::string_view className);

// The catalog's installed applications in table order, then the custom entries in order.
// A custom entry is dropped when nothing exists at its path or that path is already listed.
// The system's default terminal (Debian's x-terminal-emulator) is left out when it is a
// terminal the catalog lists by name, so one terminal is offered once.
std::vector<InstalledExternalTool> detectInstalledTools(
    const std::vector<CustomAppEntry>& customApps);

// Whether an editor can be handed a folder: its desktop entry lists "inode/directory". A
// program without a desktop entry (a custom one) is taken at its word.
bool toolOpensFolders(const InstalledExternalTool& tool);

}  // namespace quorvane
