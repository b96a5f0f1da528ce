/*
 * Turns the command-line arguments into LaunchOptions in a single pass and holds the usage text.
 */
#include "Quorvane/app/launch_options.h"

namespace quorvane {

const char* const kLaunchUsage =
    "Usage: quorvane [--login-item] [URL...]\n"
    "Starts Quorvane, or hands the URLs to the running instance.\n";

std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& arguments,
                                                LaunchOptionsError* error) {
  LaunchOptions options;
  bool onlyURLs = false;
  for (const auto& argument : arguments) {
    // Empty arguments count as URLs too. After "--" so does text with a leading dash: "-- --help"
    // gives the URL "--help" and leaves help false.
    if (onlyURLs || argument.empty() || argument[0] != '-') {
      options.urls.push_back(argument);
    } else if (argument == "--") {
      onlyURLs = true;
    } else if (argument == "--login-item") {
      options.loginItem = true;
    } else if (argument == "--dbus-activated") {
      options.dbusActivated = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else {
      // The option is the user's own text; it is fine to echo it back to them.
      if (error) error->message = "quorvane: unknown option " + argument;
      // Nothing partial is returned: URLs gathered before the unknown option are dropped with it.
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace quorvane
