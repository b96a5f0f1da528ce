#pragma once

#include <string>
#include <vector>

namespace quorvane::testing {

// Runs argv (looked up in PATH, no shell) and returns what it wrote to standard output.
std::string programOutput(const std::vector<std::string>& argv);

}  // namespace quorvane::testing
