#pragma once

#include <string>
#include <vector>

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

}  // namespace quorvane
