#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvane {

// One candidate for the list of largest items.
struct InspectorTopItem {
  std::string id;  // the item's path; identifies the row
  std::string name;
  std::filesystem::path url;
  std::int64_t bytes = 0;
  bool isDirectory = false;
  bool operator==(const InspectorTopItem&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

struct FileInspectionSummary {
  std::vector<std::filesystem::path> targets;
  std::int64_t totalBytes = 0;
  std::int64_t fileCount = 0;
  std::int64_t directoryCount = 0;  // includes an inspected folder itself
  std::vector<InspectorTopItem> topItems;  // at most 12, largest first
  std::optional<PixelSize> imagePixelSize;
  std::optional<std::chrono::system_clock::time_point> modificationDate;
  bool isSingleFile = false;
};

// The recursive total of one folder (the folder itself not counted).
struct DirectoryTotals {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t directories = 0;
  bool operator==(const DirectoryTotals&) const = default;
};

inline constexpr std::size_t kInspectorTopItemLimit = 12;

// Symbolic links are neither counted nor followed, unreadable folders are counted but not
// entered, and folders on kernel file systems (/proc, /sys, /dev and the like) are not entered.
// Returns the sums so far when `stop` is requested.
DirectoryTotals scanDirectory(const std::filesystem::path& folder, std::stop_token stop = {});

// Synchronous and possibly long; checks `stop` throughout. A target that lies inside another
// selected folder (or repeats one) is already counted there and adds nothing of its own.
FileInspectionSummary summarizeInspection(const std::vector<std::filesystem::path>& targets,
                                          std::stop_token stop = {});

// The pixel size of an image file; none for anything that is not a regular image file.
std::optional<PixelSize> imagePixelSize(const std::filesystem::path& file);

// True for folders whose contents are made up by the kernel rather than stored.
bool isOnVirtualFileSystem(const std::filesystem::path& folder);

}  // namespace quorvane
