#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/process/unique_fd.h"

namespace quorvane {

inline constexpr std::string_view kLocalCLIFolderPrefix = "Quorvane-CLI-";

// A local tool's scratch folder: made 0700 under `base` as "Quorvane-CLI-" + a new UUID, marked
// as in use (a lock that ends with our process, however it ends) and removed with its contents
// when the object goes.
class LocalCLIScratchFolder {
 public:
  static std::expected<LocalCLIScratchFolder, std::error_code> create(
      const std::filesystem::path& base);
  LocalCLIScratchFolder(LocalCLIScratchFolder&& other) noexcept;
  LocalCLIScratchFolder& operator=(LocalCLIScratchFolder&&) = delete;
  ~LocalCLIScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  LocalCLIScratchFolder(std::filesystem::path path, UniqueFD lock);
  std::filesystem::path path_;
  UniqueFD lock_;
};

enum class ScratchUse {
  unknown,  // another program may still read it: only its age counts
  locked,   // in use exactly while a process holds its lock
};

// Removes our own scratch folders named `prefix`... under `base`: real folders (never a link)
// of this user that are older than `age` or, for locked ones, that no process holds. Returns
// how many went.
int sweepScratchFolders(const std::filesystem::path& base, std::string_view prefix,
                        std::chrono::seconds age, ScratchUse use);

}  // namespace quorvane
