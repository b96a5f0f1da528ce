#pragma once

// Typed reading and writing of the shared records' JSON. Reading never throws: a reader
// returns false when a value is there with the wrong type or an unknown raw value.
// A record type opts in by providing forEachField(record, visit), which calls
// visit(key, field) for every field and stops at the first false.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/hotkey_binding.h"
#include "shared/raw_enum.h"

namespace quorvane::json_fields {

using nlohmann::json;

template <typename E>
concept RawEnum = std::is_enum_v<E> && requires {
  RawEnumTraits<E>::cases;
};

template <typename I>
concept Integer = std::integral<I> && !std::same_as<I, bool>;

template <typename R>
concept Record = std::is_class_v<R> && requires(R& r) {
  forEachField(r, [](const char*, auto&) { return true; });
};

inline bool readValue(const json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

inline bool readValue(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

// Any JSON number that is a whole value within the range of I (4 and 4.0 alike).
template <Integer I>
bool readValue(const json& value, I& out) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (!std::in_range<I>(n)) return false;
    out = static_cast<I>(n);
    return true;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (!std::in_range<I>(n)) return false;
    out = static_cast<I>(n);
    return true;
  }
  if (value.is_number_float()) {
    static_assert(sizeof(I) <= 4, "doubles hold every 32-bit value exactly");
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d)) return false;
    if (d < static_cast<double>(std::numeric_limits<I>::min()) ||
        d > static_cast<double>(std::numeric_limits<I>::max())) {
      return false;
    }
    out = static_cast<I>(d);
    return true;
  }
  return false;
}

template <RawEnum E>
bool readValue(const json& value, E& out) {
  if (!value.is_string()) return false;
  auto decoded = fromRawValue<E>(value.get_ref<const std::string&>());
  if (!decoded) return false;
  out = *decoded;
  return true;
}

template <Record R>
bool readValue(const json& value, R& out);

template <typename T>
bool readValue(const json& value, std::vector<T>& out) {
  if (!value.is_array()) return false;
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& element : value) {
    T item{};
    if (!readValue(element, item)) return false;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return true;
}

template <typename T>
bool readValue(const json& value, std::map<std::string, T>& out) {
  if (!value.is_object()) return false;
  std::map<std::string, T> items;
  for (const auto& [key, element] : value.items()) {
    T item{};
    if (!readValue(element, item)) return false;
    items.emplace(key, std::move(item));
  }
  out = std::move(items);
  return true;
}

// The key must be present and hold a value of the field's type (null is a wrong type).
template <typename T>
bool readRequired(const json& object, const char* key, T& out) {
  auto it = object.find(key);
  return it != object.end() && readValue(*it, out);
}

// An absent or null key leaves `out` as it is (its default).
template <typename T>
bool readOptional(const json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  return readValue(*it, out);
}

// Nested records are strict: every field must be present.
template <Record R>
bool readValue(const json& value, R& out) {
  if (!value.is_object()) return false;
  R record{};
  if (!forEachField(
          record, [&](const char* key, auto& field) { return readRequired(value, key, field); })) {
    return false;
  }
  out = std::move(record);
  return true;
}

inline json toJSON(bool value) { return value; }
inline json toJSON(const std::string& value) { return value; }
template <Integer I>
json toJSON(I value) {
  return value;
}
template <RawEnum E>
json toJSON(E value) {
  return std::string(rawValue(value));
}
template <Record R>
json toJSON(const R& record);
template <typename T>
json toJSON(const std::vector<T>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(toJSON(item));
  return out;
}
template <typename T>
json toJSON(const std::map<std::string, T>& items) {
  json out = json::object();
  for (const auto& [key, item] : items) out[key] = toJSON(item);
  return out;
}
template <Record R>
json toJSON(const R& record) {
  json out = json::object();
  forEachField(record, [&](const char* key, const auto& field) {
    out[key] = toJSON(field);
    return true;
  });
  return out;
}

}  // namespace quorvane::json_fields

namespace quorvane {

template <typename B, typename Visit>
requires std::same_as<std::remove_const_t<B>, HotkeyBinding>
bool forEachField(B& binding, Visit&& visit) {
  return visit("keyCode", binding.keyCode) && visit("modifiers", binding.modifiers);
}

}  // namespace quorvane
