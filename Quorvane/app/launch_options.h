#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// How the process was started: `quorvane [--login-item] [URL...]`.
struct LaunchOptions {
  bool loginItem = false;      // the desktop's autostart at login
  bool dbusActivated = false;  // started by the session bus for a call that is on its way
  bool help = false;
  std::vector<std::string> urls;
};

struct LaunchOptionsError {
  std::string message;
};

// Arguments after the program name. An unknown option is an error; everything else is a URL.
std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& arguments,
                                                LaunchOptionsError* error = nullptr);

extern const char* const kLaunchUsage;

}  // namespace quorvane
