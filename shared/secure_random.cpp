/*
 * Collects kernel random bytes until the request is filled, and shapes 16 of them into UUID text;
 * an error is passed up in place of partial output.
 */
#include "shared/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace quorvane {

std::expected<std::vector<std::uint8_t>, std::error_code> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    // May deliver fewer bytes than asked for, so each call continues at `filled`.
    ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::expected<std::string, std::error_code> makeUUIDString() {
  auto bytes = secureRandomBytes(16);
  if (!bytes) return std::unexpected(bytes.error());
  auto& b = *bytes;
  // Byte 6 gets the version in its high half (0xAB becomes 0x4B), byte 8 the variant in its top
  // two bits (0xFF becomes 0xBF).
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0x0F];
  }
  return out;
}

}  // namespace quorvane
