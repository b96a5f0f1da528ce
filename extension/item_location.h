#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// One location a menu was opened on. Only file URLs carry a path (absolute, as bytes); any
// other location (trash, recent, search, a network share without a local path) has none.
// A plain string: a menu for thousands of files copies it, and a parsed path costs more.
struct ItemLocation {
  std::optional<std::string> path;
  bool isDirectory = false;

  bool isFileURL() const { return path.has_value(); }
  static ItemLocation file(std::string path, bool isDirectory = false) {
    return {std::move(path), isDirectory};
  }
  static ItemLocation nonFile() { return {}; }
  bool operator==(const ItemLocation&) const = default;
};

using ItemLocations = std::vector<ItemLocation>;

}  // namespace quorvane
