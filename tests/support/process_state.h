#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quorvane::testing {

// Whether `pid` still runs; a zombie that nobody has reaped yet counts as gone.
inline bool isRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Gives a killed process a moment to go.
inline bool endsSoon(pid_t pid) {
  for (int i = 0; i < 200 && isRunning(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !isRunning(pid);
}

}  // namespace quorvane::testing
