#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace quorvane {

// One location a menu was opened on. Only file URLs carry a path; any other location
// (trash, recent, search, a network share without a local path) has none.
struct ItemLocation {
  std::optional<std::filesystem::path> path;
  bool isDirectory = false;

  bool isFileURL() const { return path.has_value(); }
  static ItemLocation file(std::filesystem::path path, bool isDirectory = false) {
    return {std::move(path), isDirectory};
  }
  static ItemLocation nonFile() { return {}; }
  bool operator==(const ItemLocation&) const = default;
};

using ItemLocations = std::vector<ItemLocation>;

}  // namespace quorvane
