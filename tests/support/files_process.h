#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quorvane::testing {

// Files itself (nautilus) with our module among the ones it loads. Files reads modules only from
// its own extension folder, so it runs in a private mount namespace where a folder holding the
// stock modules and ours is mounted over that folder; nothing of the system is touched. Its
// output goes to a log the test can read. Ended (by its process ID) when the object goes.
class FilesProcess {
 public:
  // `home` becomes its HOME; `extraEnvironment` entries are NAME=value.
  FilesProcess(const std::filesystem::path& module, const std::filesystem::path& home,
               const std::filesystem::path& folder, std::vector<std::string> extraEnvironment = {});
  ~FilesProcess();
  FilesProcess(const FilesProcess&) = delete;
  FilesProcess& operator=(const FilesProcess&) = delete;

  // Empty when Files runs; otherwise why not (not installed, no private namespace here).
  const std::string& unavailable() const { return unavailable_; }
  pid_t pid() const { return pid_; }
  bool alive() const;
  std::string log() const;

  bool waitForModule(std::chrono::milliseconds timeout) const;
  // The X window whose title is `title`, once it shows.
  std::optional<std::string> waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string unavailable_;
};

}  // namespace quorvane::testing
