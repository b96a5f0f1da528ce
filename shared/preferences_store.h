#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "shared/file_key.h"
#include "shared/preferences.h"

namespace quorvane {

// The process's view of preferences.json. Each program has its own store; they meet only
// through the file. Reading is cheap while the file is unchanged: one stat and one lock.
class PreferencesStore {
 public:
  using FileURLProvider = std::function<std::filesystem::path()>;

  // The process-wide instance, for supportFileURL("preferences.json").
  static PreferencesStore& shared();

  explicit PreferencesStore(FileURLProvider fileURLProvider);
  PreferencesStore(const PreferencesStore&) = delete;
  PreferencesStore& operator=(const PreferencesStore&) = delete;

  // The current record; never fails. A missing, unreadable or undecodable file gives the
  // defaults; a broken file is read once and not again until it changes.
  QuorvanePreferences load();
  // The language setting of load(), without copying the whole record: the language rule runs
  // for every bilingual text.
  AppLanguage language();

  // Writes the record atomically and makes it the cached one. A file that no longer decodes
  // is first kept as "preferences.json.bad", so replacing it loses nothing. On failure the
  // file and the cache stay as they were, and the failure is logged.
  std::expected<void, PreferencesError> save(const QuorvanePreferences& preferences);

  std::filesystem::path fileURL() const { return fileURLProvider_(); }

 private:
  // Brings the cache in step with the file, then returns use(cached record) under the lock.
  template <typename Use>
  auto withCurrent(Use&& use);

  FileURLProvider fileURLProvider_;
  std::mutex lock_;
  QuorvanePreferences cached_ = QuorvanePreferences::defaults();
  std::optional<FileKey> cachedKey_;
};

// Where an undecodable preferences file is kept before a save replaces it.
std::filesystem::path badPreferencesCopyPath(const std::filesystem::path& preferencesFile);

// The language rule for one record: zhHans and en decide; system follows the locale.
bool prefersChinese(AppLanguage language);

}  // namespace quorvane
