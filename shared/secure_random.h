#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane {

// Bytes from the kernel's random generator (getrandom(2)). There is deliberately no
// weaker fallback: callers treat failure as "no value".
std::expected<std::vector<std::uint8_t>, std::error_code> secureRandomBytes(std::size_t count);

// A random (version 4) UUID in upper-case standard text form.
std::expected<std::string, std::error_code> makeUUIDString();

}  // namespace quorvane
