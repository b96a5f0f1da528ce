/*
 * Keeps an in-memory copy of the settings file and refreshes it when the file's key changes. Reads
 * go through withCurrent, which compares the key on disk with the cached one, decodes the file if
 * they differ, and hands the record to a callback under the lock. Saving encodes first, then sets
 * aside a file that does not decode, then writes, and only then updates the cache. The language
 * rule for bilingual texts sits on top, reading its setting through the process-wide store.
 */
#include "shared/preferences_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "shared/app_logger.h"
#include "shared/atomic_write.h"
#include "shared/language.h"
#include "shared/localization.h"
#include "shared/read_file.h"
#include "shared/support_folders.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Before a save replaces the file: when what is there now does not decode, keep its bytes.
std::expected<void, PreferencesError> keepUndecodableFile(const fs::path& path) {
  struct stat st {};
  // stat follows symbolic links, so the checks below concern the file a link points to; a dangling
  // link counts as nothing there.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};  // nothing there to lose
    appLogger().error("Could not check the preferences file before saving: {}",
                      Public(std::strerror(errno)));
    return std::unexpected(PreferencesError::backupFailed);
  }
  if (!S_ISREG(st.st_mode)) return {};  // no settings in it either
  const auto bytes = readRegularFile(path);
  if (!bytes) {
    appLogger().error("Could not read the preferences file before saving");
    return std::unexpected(PreferencesError::backupFailed);
  }
  // A file that decodes is about to be replaced on purpose, so it needs no copy.
  if (decodePreferences(*bytes)) return {};
  if (auto kept = atomicWriteFile(badPreferencesCopyPath(path), *bytes); !kept) {
    appLogger().error("Could not keep the undecodable preferences file: {}",
                      Public(kept.error().message()));
    return std::unexpected(PreferencesError::backupFailed);
  }
  appLogger().notice("Kept the undecodable preferences file as preferences.json.bad");
  return {};
}

}  // namespace

PreferencesStore& PreferencesStore::shared() {
  // The store holds the function rather than a path, so the location is asked for again on every
  // load and save.
  static PreferencesStore instance([] { return supportFileURL("preferences.json"); });
  return instance;
}

PreferencesStore::PreferencesStore(FileURLProvider fileURLProvider)
    : fileURLProvider_(std::move(fileURLProvider)) {}

// The callback runs while lock_ is held and the mutex is not recursive, so it must not call back
// into the store, not even through localized(). The plain auto return type yields a value, copied
// before the guard releases the lock, never a reference into cached_.
template <typename Use>
auto PreferencesStore::withCurrent(Use&& use) {
  const fs::path path = fileURLProvider_();
  const std::optional<FileKey> key = fileKeyOf(path);
  {
    std::lock_guard guard(lock_);
    // A new store has no key and holds the defaults, which is already the answer for a missing
    // file, so nothing is read.
    if (!key && !cachedKey_) return use(cached_);
    if (key && cachedKey_ && *key == *cachedKey_) return use(cached_);
  }

  // Gone after it was seen: the defaults, and the next file that appears is read.
  QuorvanePreferences result = QuorvanePreferences::defaults();
  // The key from before the read: a file rewritten meanwhile is simply read again next time.
  if (key) {
    if (const auto bytes = readRegularFile(path); !bytes) {
      appLogger().error("Could not read the preferences file; using the defaults");
    } else if (auto decoded = decodePreferences(*bytes)) {
      result = std::move(*decoded);
    } else {
      appLogger().error("The preferences file could not be decoded ({}); using the defaults",
                        Public(decoded.error() == PreferencesError::invalidJSON ? "not JSON"
                                                                                : "invalid value"));
    }
  }

  // The lock was free during the read and decode, so a slow disk does not block other callers; two
  // threads may therefore decode the same file at once. The key is stored even after a failure,
  // which is what stops repeated reads of a broken file.
  std::lock_guard guard(lock_);
  cached_ = std::move(result);
  cachedKey_ = key;
  return use(cached_);
}

QuorvanePreferences PreferencesStore::load() {
  return withCurrent([](const QuorvanePreferences& current) { return current; });
}

AppLanguage PreferencesStore::language() {
  return withCurrent([](const QuorvanePreferences& current) { return current.language; });
}

std::expected<void, PreferencesError> PreferencesStore::save(
    const QuorvanePreferences& preferences) {
  const fs::path path = fileURLProvider_();
  // The result is not checked here; the write below reports its own failure.
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);

  // Encoding comes before anything on disk is replaced, so text that cannot be stored leaves no
  // backup and no changed settings file.
  auto bytes = encodePreferences(preferences);
  if (!bytes) {
    appLogger().error("Could not save the preferences: a text is not UTF-8");
    return std::unexpected(bytes.error());
  }
  if (auto kept = keepUndecodableFile(path); !kept) return kept;
  if (auto written = atomicWriteFile(path, *bytes); !written) {
    appLogger().error("Could not save the preferences: {}", Public(written.error().message()));
    return std::unexpected(PreferencesError::writeFailed);
  }

  // Taken after the write, so the key describes the new file and the next load can answer from the
  // cache.
  const std::optional<FileKey> key = fileKeyOf(path);
  std::lock_guard guard(lock_);
  cached_ = preferences;
  cachedKey_ = key;
  return {};
}

fs::path badPreferencesCopyPath(const fs::path& preferencesFile) {
  fs::path copy = preferencesFile;
  // += appends to the name without a separator: "preferences.json" becomes "preferences.json.bad"
  // in the same folder, whereas /= would name a child of the file.
  copy += ".bad";
  return copy;
}

bool prefersChinese(AppLanguage language) {
  switch (language) {
    case AppLanguage::zhHans:
      return true;
    case AppLanguage::en:
      return false;
    case AppLanguage::system:
      break;
  }
  return systemPrefersChinese();
}

bool prefersChinese() { return prefersChinese(PreferencesStore::shared().language()); }

}  // namespace quorvane
