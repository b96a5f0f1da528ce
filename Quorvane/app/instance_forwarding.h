#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Quorvane/app/launch_options.h"

namespace quorvane {

inline constexpr const char* kBusName = "local.quorvane";
inline constexpr const char* kObjectPath = "/local/quorvane";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";
inline constexpr const char* kServicesInterface = "local.quorvane.Services";

enum class ForwardResult {
  forwarded,   // the running instance took the request
  noInstance,  // nobody owns the name: this process becomes the instance
  failed,      // an instance exists but did not answer
};

struct ForwardOutcome {
  ForwardResult result = ForwardResult::noInstance;
  std::string message;  // for `failed`: the bus's error text (it never holds the URLs)
};

// Hands URLs (Open) or a plain start (Activate) to the instance that owns the bus name, without
// starting one through the bus. Runs before any Qt object exists, so forwarding stays cheap.
ForwardOutcome forwardToRunningInstance(const std::vector<std::string>& urls);

// The status to end with once a request was handed over (a failure is told on stderr).
int exitStatusAfterForwarding(const ForwardOutcome& outcome);

// What `quorvane` does before any of the application loads: the usage for bad or asking
// arguments, or the request handed to the instance that runs. A status to end with when that
// was all; otherwise the options this process starts the application with.
struct LaunchStep {
  std::optional<int> exitStatus;
  LaunchOptions options;
};
LaunchStep handOverToRunningInstance(int argc, char** argv);

}  // namespace quorvane
