#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The one "Finder order" of the project: case-insensitive, digits compared by value
// ("file2" before "file10"), ties broken by bytes so the order is total and repeatable.
// Names that are not UTF-8 are compared with replacement characters, then by bytes.
int naturalCompare(std::string_view a, std::string_view b);

inline bool naturalLess(std::string_view a, std::string_view b) {
  return naturalCompare(a, b) < 0;
}

void naturalSort(std::vector<std::string>& names);

}  // namespace quorvane
