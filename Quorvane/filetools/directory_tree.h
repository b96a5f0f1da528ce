#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {

inline constexpr int kTreeEntryLimit = 600;  // shared by all selected items
inline constexpr int kTreeMaxDepth = 4;      // depths 0 to 4 below a selected folder

// The selected items drawn as an indented text tree with box-drawing glyphs, one block per
// item, blocks separated by a blank line. Folders first, then Finder order; hidden and ignored
// names are left out; links inside folders are listed, never entered. Empty for no items.
std::string directoryTreeText(const std::vector<std::filesystem::path>& items);

}  // namespace quorvane
