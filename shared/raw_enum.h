#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvane {

// Enumerations that travel as strings. Each specialises RawEnumTraits with `cases`, an array of
// (value, raw string) pairs in case order; construction from a raw string matches exactly.
template <typename E>
struct RawEnumTraits;

template <typename E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [v, raw] : RawEnumTraits<E>::cases) {
    if (v == value) return raw;
  }
  return {};
}

template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
  for (const auto& [v, r] : RawEnumTraits<E>::cases) {
    if (r == raw) return v;
  }
  return std::nullopt;
}

// Every case in declaration order.
template <typename E>
constexpr auto allCases() {
  constexpr auto& cases = RawEnumTraits<E>::cases;
  std::array<E, cases.size()> out{};
  for (std::size_t i = 0; i < cases.size(); ++i) out[i] = cases[i].first;
  return out;
}

}  // namespace quorvane
