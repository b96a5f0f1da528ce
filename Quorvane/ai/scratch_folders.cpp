/*
 * Creates and deletes the scratch folders of tool runs and sweeps up those left behind. A folder
 * object holds an flock on the folder itself for as long as it lives; the sweep tries the same
 * lock without waiting, so getting it shows that no process holds the folder. Folders past the age
 * limit go without a look at the lock.
 */
#include "Quorvane/ai/scratch_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Quorvane/ai/ai_client.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// O_CLOEXEC keeps a started tool from inheriting the descriptor, which would keep the lock alive
// after we are gone.
UniqueFD openFolder(const fs::path& path) {
  return UniqueFD(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

std::expected<LocalCLIScratchFolder, std::error_code> LocalCLIScratchFolder::create(
    const fs::path& base) {
  std::error_code ec;
  fs::path parent = base;
  if (parent.empty()) parent = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(ec);
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(ec);
  const fs::path path = parent / (std::string(kLocalCLIFolderPrefix) + AIChatMessage::newID());
  // mkdir fails on an existing name, so success means the folder is new.
  if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(lastError());
  UniqueFD lock = openFolder(path);
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) {
    // Saved before the cleanup, which can overwrite errno.
    const auto error = lastError();
    fs::remove_all(path, ec);
    return std::unexpected(error);
  }
  return LocalCLIScratchFolder(path, std::move(lock));
}

LocalCLIScratchFolder::LocalCLIScratchFolder(fs::path path, UniqueFD lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

// Emptying the other path leaves one object to delete the folder.
LocalCLIScratchFolder::LocalCLIScratchFolder(LocalCLIScratchFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

LocalCLIScratchFolder::~LocalCLIScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The lock is a member and is released after this body, so the folder stays locked while it is
  // deleted.
  fs::remove_all(path_, ignored);
}

int sweepScratchFolders(const fs::path& base, std::string_view prefix, std::chrono::seconds age,
                        ScratchUse use) {
  int removed = 0;
  std::error_code ec;
  const auto now = std::chrono::system_clock::now();
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    struct stat info {};
    // Only real folders of our own: never a link, never another user's.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
      continue;
    }
    const bool old = now - std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) >= age;
    UniqueFD held;
    if (!old) {
      if (use != ScratchUse::locked) continue;
      held = openFolder(entry.path());
      // Held while we remove it, so a run that starts meanwhile cannot take it.
      if (held.get() < 0 || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) continue;
    }
    std::error_code ignored;
    if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
  }
  return removed;
}

}  // namespace quorvane
