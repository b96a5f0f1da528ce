#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// Opens a folder in a terminal or an item in an editor from the tool catalog.
namespace TerminalLauncher {

class LaunchError {
 public:
  enum class Kind {
    toolNotFound,
    // The tool is installed but its program could not be started.
    launchFailed,
  };
  static LaunchError toolNotFound(std::string toolID) {
    return {Kind::toolNotFound, std::move(toolID), {}};
  }
  static LaunchError launchFailed(std::string toolID, std::string displayName) {
    return {Kind::launchFailed, std::move(toolID), std::move(displayName)};
  }

  Kind kind() const { return kind_; }
  const std::string& toolID() const { return toolID_; }
  // In the current language, built when asked for.
  std::string localizedDescription() const;

 private:
  LaunchError(Kind kind, std::string toolID, std::string displayName)
      : kind_(kind), toolID_(std::move(toolID)), displayName_(std::move(displayName)) {}
  Kind kind_;
  std::string toolID_;
  std::string displayName_;
};

// A terminal gets the folder (a file's parent), an editor the item itself. The tool starts
// from its desktop entry's Exec line or its program, as an argument list; a terminal also
// gets its own working-directory option. An id that is not in the tool cache, or whose file
// has gone, is looked up again after a refresh of the cache. Returns once the program has
// been started. Main thread.
std::expected<void, LaunchError> open(std::string_view toolID, const std::filesystem::path& url);

}  // namespace TerminalLauncher
}  // namespace quorvane
