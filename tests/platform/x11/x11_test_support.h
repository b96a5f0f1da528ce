#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/x11/x11_connection.h"

namespace quorvane::testing {

// Reads `connection`'s events until `done` holds or two seconds pass.
inline bool pumpUntil(x11::Connection& connection, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    connection.processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Lets events in flight arrive, for checks that something did not happen.
inline void pumpFor(x11::Connection& connection, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    connection.processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace quorvane::testing
