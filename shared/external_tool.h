#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/raw_enum.h"

namespace quorvane {

enum class ExternalToolKind { terminal, editor };

template <>
struct RawEnumTraits<ExternalToolKind> {
  static constexpr std::array<std::pair<ExternalToolKind, std::string_view>, 2> cases{{
      {ExternalToolKind::terminal, "terminal"}, {ExternalToolKind::editor, "editor"},
  }};
};

// A terminal or editor found on the machine. Field names are the keys of external_tools.json.
struct InstalledExternalTool {
  // A built-in catalog id, or the id of the user's custom entry.
  std::string id;
  std::string displayName;
  // The desktop-file ID that was found ("org.gnome.Terminal.desktop"); for a custom entry
  // without one, its id.
  std::string bundleID;
  // The .desktop file, or for a custom entry the .desktop file or executable chosen.
  std::string appPath;
  ExternalToolKind kind = ExternalToolKind::terminal;
  bool isCustom = false;
  bool operator==(const InstalledExternalTool&) const = default;
};

// Tool ids become file names (icons/<id>.png), so only [A-Za-z0-9._-]+ other than "." and ".."
// may ever be turned into a path.
bool isValidToolID(std::string_view id);
// iconsDir/<id>.png, or nothing for an id that may not become a path.
std::optional<std::filesystem::path> toolIconPath(const std::filesystem::path& iconsDir,
                                                  std::string_view id);

// The list shown when external_tools.json is unreadable or gone: Debian's default terminal.
std::vector<InstalledExternalTool> fallbackExternalTools();

// Pretty-printed JSON array with the keys of every object sorted; nothing when a value cannot
// be stored (a string that is not UTF-8).
std::optional<std::string> encodeInstalledTools(const std::vector<InstalledExternalTool>& tools);
// Every element needs all six keys with the right types; one bad element refuses the file.
std::optional<std::vector<InstalledExternalTool>> decodeInstalledTools(std::string_view json);

}  // namespace quorvane
