/*
 * Answers two questions for the menu from small state files: whether hidden files are shown, and
 * which shortcuts are registered. Both readers compare the file's current key with the one they
 * last saw and parse again only when it differs, with a mutex guarding key and cached value
 * together. The shortcuts pass one more test outside the cache: the process they name must still
 * be running the application.
 */
#include "extension/state_readers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "shared/read_file.h"
#include "shared/support_folders.h"
#include "shared/text.h"

namespace quorvane {
namespace fs = std::filesystem;

HiddenFilesStateReader::HiddenFilesStateReader()
    : HiddenFilesStateReader([] { return supportFileURL("hidden_files_state"); }) {}

HiddenFilesStateReader::HiddenFilesStateReader(PathProvider file) : file_(std::move(file)) {}

bool HiddenFilesStateReader::hiddenFilesShown() {
  const fs::path path = file_();
  // The key is taken before the content is read. If the file is replaced in between, the stored
  // key is the older one, so the next call sees a difference and reads again.
  const auto key = fileKeyOf(path);
  std::lock_guard guard(lock_);
  if (!key) {
    // A vanished file also clears the key, so the value falls back to false and a file that
    // reappears is read afresh.
    if (key_) {
      key_.reset();
      cached_ = false;
    }
    return cached_;
  }
  if (key_ == key) return cached_;
  // Recorded before reading, so an unreadable version is not read again until it changes.
  key_ = key;
  const auto text = readRegularFile(path);
  cached_ = text && trimWhitespaceAndNewlines(*text) == "1";
  return cached_;
}

bool isRunningQuorvane(pid_t pid) {
  if (pid <= 0) return false;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;

  // A zombie has ended; only its number is left.
  const auto stat = readRegularFile(proc / "stat");
  if (!stat) return false;
  // The process name sits in parentheses and may itself contain spaces or parentheses, so only the
  // last one ends it. In "7 (a)b) S 1" that is index 6, and the state letter S is at index 8.
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  const char state = (*stat)[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return false;

  char target[PATH_MAX];
  // readlink adds no terminating zero, so the view below takes its length from n.
  const ssize_t n = ::readlink((proc / "exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  std::string_view exe(target, static_cast<std::size_t>(n));
  // A running application whose file an update replaced is still ours.
  constexpr std::string_view deleted = " (deleted)";
  if (exe.ends_with(deleted)) exe.remove_suffix(deleted.size());
  const auto slash = exe.rfind('/');
  return exe.substr(slash == std::string_view::npos ? 0 : slash + 1) == "quorvane";
}

ActiveHotkeysReader::ActiveHotkeysReader()
    : ActiveHotkeysReader([] { return supportFileURL("registered_hotkeys.json"); }) {}

ActiveHotkeysReader::ActiveHotkeysReader(PathProvider file, ProcessCheck isOurApplication)
    : file_(std::move(file)), isOurApplication_(std::move(isOurApplication)) {}

std::optional<ActiveHotkeys> ActiveHotkeysReader::activeHotkeys() {
  const fs::path path = file_();
  const auto key = fileKeyOf(path);
  std::optional<ActiveHotkeys> record;
  {
    std::lock_guard guard(lock_);
    if (!key) {
      if (key_) {
        key_.reset();
        cached_.reset();
      }
    } else if (key_ != key) {
      key_ = key;
      // Cleared before the read, so an unreadable or malformed new version gives nothing rather
      // than the previous record.
      cached_.reset();
      if (const auto text = readRegularFile(path)) {
        if (auto decoded = decodeActiveHotkeys(*text)) cached_ = std::move(*decoded);
      }
    }
    // Copied out so that the process check, which reads /proc, runs without holding the lock.
    record = cached_;
  }
  if (!record || !isOurApplication_(static_cast<pid_t>(record->processID))) return std::nullopt;
  return record;
}

}  // namespace quorvane
