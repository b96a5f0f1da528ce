/*
 * Turns a byte count into size text using integers alone, so no floating-point error can tip a
 * value over a rounding edge. formatByteCount picks a unit, rounds to that unit's digits, moves up
 * a unit if rounding reaches 1000, then writes out the number. The 128-bit type leaves room for
 * scaling the largest counts by 100.
 */
#include "Quorvane/filetools/byte_count_format.h"

#include <array>
#include <string_view>

#include "shared/localization.h"

namespace quorvane {
namespace {

using Wide = unsigned __int128;

constexpr std::array<std::string_view, 7> kUnits = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
constexpr std::array<int, 7> kFractionDigits = {0, 0, 1, 2, 2, 2, 2};

Wide power(Wide base, int exponent) {
  Wide value = 1;
  while (exponent-- > 0) value *= base;
  return value;
}

// magnitude / divisor rounded half to even, the platform formatter's rounding.
Wide roundedQuotient(Wide magnitude, Wide divisor) {
  Wide quotient = magnitude / divisor;
  const Wide remainder = magnitude % divisor;
  // At one decimal, 1,250,000 bytes is 12.5 tenths of a MB and goes to the even 12, "1.2 MB";
  // 1,350,000 is 13.5 and goes to 14, "1.4 MB".
  if (remainder * 2 > divisor || (remainder * 2 == divisor && (quotient & 1))) ++quotient;
  return quotient;
}

std::string decimal(Wide value) {
  if (value == 0) return "0";
  std::string text;
  while (value > 0) {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return text;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes, bool chinese) {
  if (bytes == 0) return chinese ? "零 KB" : "Zero KB";
  const std::string sign = bytes < 0 ? "-" : "";
  // Adding 1 before negating avoids overflow for the smallest 64-bit value, whose positive
  // counterpart does not fit the type.
  const Wide magnitude =
      bytes < 0 ? static_cast<Wide>(-(bytes + 1)) + 1 : static_cast<Wide>(bytes);

  if (magnitude < 1000) {
    const std::string count = sign + decimal(magnitude);
    if (chinese) return count + " 字节";
    return count + (magnitude == 1 ? " byte" : " bytes");
  }

  std::size_t unit = 1;
  while (unit + 1 < kUnits.size() && magnitude >= power(1000, static_cast<int>(unit) + 1)) ++unit;
  Wide scaled = 0;
  for (;;) {
    const int digits = kFractionDigits[unit];
    scaled = roundedQuotient(magnitude * power(10, digits), power(1000, static_cast<int>(unit)));
    // 999.5 KB reads as 1 MB rather than "1000 KB".
    if (scaled < 1000 * power(10, digits) || unit + 1 == kUnits.size()) break;
    ++unit;
  }

  const int digits = kFractionDigits[unit];
  const Wide scale = power(10, digits);
  std::string number = decimal(scaled / scale);
  if (digits > 0) {
    std::string fraction = decimal(scaled % scale);
    // Restores leading zeros: 1,050,000,000 scales to 105, whose remainder 5 becomes "05" for
    // "1.05 GB".
    fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) number += "." + fraction;
  }
  return sign + number + " " + std::string(kUnits[unit]);
}

std::string inspectorFormatBytes(std::int64_t bytes) {
  return formatByteCount(bytes, prefersChinese());
}

}  // namespace quorvane
