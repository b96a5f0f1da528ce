#include "shared/utf8.h"

#include <cstdint>

namespace quorvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of a well-formed sequence starting at `i`, or the length of the maximal part of
// one that is ill-formed (negated), so each such part becomes one U+FFFD.
int sequenceAt(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = at(i);
  if (lead < 0x80) return 1;
  int length;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (i + k >= s.size()) return -k;
    const std::uint8_t byte = at(i + k);
    const bool ok = k == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
    if (!ok) return -k;
  }
  return length;
}

}  // namespace

std::string decodeUTF8Replacing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequenceAt(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string decodeUTF8Chunk(std::string_view bytes, std::string& pending) {
  pending.append(bytes);
  const std::size_t n = pending.size();
  if (n == 0) return {};
  std::size_t cut = n;
  // The start of the last character: the nearest of the last four bytes that is no
  // continuation byte. When all four are, the chunk is decoded whole.
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const std::size_t position = n - back;
    const auto byte = static_cast<std::uint8_t>(pending[position]);
    if (isContinuation(byte)) continue;
    std::size_t length = 0;
    if (byte <= 0x7F) {
      length = 1;
    } else if (byte >= 0xC0 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
    } else if (byte >= 0xF0 && byte <= 0xF7) {
      length = 4;
    }
    if (length != 0 && n - position < length) cut = position;
    break;
  }
  std::string text = decodeUTF8Replacing(std::string_view(pending).substr(0, cut));
  pending.erase(0, cut);
  return text;
}

std::string flushUTF8Pending(std::string& pending) {
  std::string text = decodeUTF8Replacing(pending);
  pending.clear();
  return text;
}

}  // namespace quorvane
