#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "shared/active_hotkeys.h"
#include "shared/file_key.h"

namespace quorvane {

// The two state files the application publishes for the menu. Each reader stats its file at
// every call and reads it again only when the file changed; missing, unreadable or malformed
// files give false / nothing, and nothing is logged.

// hidden_files_state: whether the application last recorded that Files shows hidden files.
class HiddenFilesStateReader {
 public:
  using PathProvider = std::function<std::filesystem::path()>;

  // Reads supportFileURL("hidden_files_state").
  HiddenFilesStateReader();
  explicit HiddenFilesStateReader(PathProvider file);

  bool hiddenFilesShown();

 private:
  PathProvider file_;
  std::mutex lock_;
  bool cached_ = false;
  std::optional<FileKey> key_;
};

// Whether `pid` is a live (not yet reaped or zombie) process of this account that runs the
// quorvane executable: /proc/<pid>/exe and the owner of /proc/<pid>.
bool isRunningQuorvane(pid_t pid);

// registered_hotkeys.json: the shortcuts the running application registered. Trusted only
// while the process it names is alive and is our application, checked at every call, so a
// file left behind, or a process number reused by another program, gives nothing.
class ActiveHotkeysReader {
 public:
  using PathProvider = std::function<std::filesystem::path()>;
  using ProcessCheck = std::function<bool(pid_t)>;

  // Reads supportFileURL("registered_hotkeys.json").
  ActiveHotkeysReader();
  ActiveHotkeysReader(PathProvider file, ProcessCheck isOurApplication = isRunningQuorvane);

  std::optional<ActiveHotkeys> activeHotkeys();

 private:
  PathProvider file_;
  ProcessCheck isOurApplication_;
  std::mutex lock_;
  std::optional<ActiveHotkeys> cached_;
  std::optional<FileKey> key_;
};

}  // namespace quorvane
