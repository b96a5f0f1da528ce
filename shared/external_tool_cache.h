#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/external_tool.h"
#include "shared/file_key.h"

namespace quorvane {

// A tool's icon as written by the application: PNG bytes of a 2x image.
struct ToolIcon {
  std::string png;
  int pixelWidth = 0;
  int pixelHeight = 0;
  // Shown at 18 x 18 points, in its own colours (never tinted like a symbol).
  static constexpr int pointSize = 18;
};

// external_tools.json and icons/<id>.png of the shared support folder, as both programs read
// them. Before the file has ever been seen the list is empty; a file that is unreadable, or
// gone after it was read, gives fallbackExternalTools(). Thread-safe.
class ExternalToolCache {
 public:
  using PathProvider = std::function<std::filesystem::path()>;

  // The process's instance, reading the shared support folder.
  static ExternalToolCache& shared();

  ExternalToolCache(PathProvider toolsFile, PathProvider iconsDir);

  // Read again only when the file's key (device, inode, time, size) changes.
  std::vector<InstalledExternalTool> tools();
  // Loaded once per id and kept for the life of the process; a missing file is tried again
  // at the next call.
  std::shared_ptr<const ToolIcon> icon(std::string_view id);

 private:
  PathProvider toolsFile_;
  PathProvider iconsDir_;
  std::mutex lock_;
  std::vector<InstalledExternalTool> cachedTools_;
  std::optional<FileKey> cachedKey_;
  std::map<std::string, std::shared_ptr<const ToolIcon>, std::less<>> iconCache_;
};

}  // namespace quorvane
