#include "shared/preferences_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "shared/app_logger.h"
#include "shared/atomic_write.h"
#include "shared/language.h"
#include "shared/localization.h"
#include "shared/support_folders.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

struct FileContents {
  std::string bytes;
  FileKey key;
};

// Reads through one descriptor, so the key belongs to exactly the bytes that were read.
std::expected<FileContents, std::error_code> readWithKey(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  FileContents contents;
  struct stat st {};
  std::error_code failure;
  if (::fstat(fd, &st) != 0) {
    failure = {errno, std::generic_category()};
  } else {
    contents.key = fileKeyFromStat(st);
    char buffer[16384];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = {errno, std::generic_category()};
      if (n <= 0) break;
      contents.bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (failure) return std::unexpected(failure);
  return contents;
}

// Before a save replaces the file: when what is there now does not decode, keep its bytes.
std::expected<void, PreferencesError> keepUndecodableFile(const fs::path& path) {
  auto contents = readWithKey(path);
  if (!contents) {
    const std::error_code error = contents.error();
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      return {};  // nothing there to lose
    }
    appLogger().error("Could not read the preferences file before saving: {}",
                      Public(error.message()));
    return std::unexpected(PreferencesError::backupFailed);
  }
  if (decodePreferences(contents->bytes)) return {};
  if (auto kept = atomicWriteFile(badPreferencesCopyPath(path), contents->bytes); !kept) {
    appLogger().error("Could not keep the undecodable preferences file: {}",
                      Public(kept.error().message()));
    return std::unexpected(PreferencesError::backupFailed);
  }
  appLogger().notice("Kept the undecodable preferences file as preferences.json.bad");
  return {};
}

}  // namespace

PreferencesStore& PreferencesStore::shared() {
  static PreferencesStore instance([] { return supportFileURL("preferences.json"); });
  return instance;
}

PreferencesStore::PreferencesStore(FileURLProvider fileURLProvider)
    : fileURLProvider_(std::move(fileURLProvider)) {}

template <typename Use>
auto PreferencesStore::withCurrent(Use&& use) {
  const fs::path path = fileURLProvider_();
  const std::optional<FileKey> key = fileKeyOf(path);
  {
    std::lock_guard guard(lock_);
    if (!key && !cachedKey_) return use(cached_);
    if (key && cachedKey_ && *key == *cachedKey_) return use(cached_);
  }

  // Gone after it was seen: the defaults, and the next file that appears is read.
  QuorvanePreferences result = QuorvanePreferences::defaults();
  std::optional<FileKey> seen;
  if (key) {
    seen = key;
    if (auto contents = readWithKey(path); !contents) {
      appLogger().error("Could not read the preferences file: {}",
                        Public(contents.error().message()));
    } else {
      seen = contents->key;
      if (auto decoded = decodePreferences(contents->bytes)) {
        result = std::move(*decoded);
      } else {
        appLogger().error(
            "The preferences file could not be decoded ({}); using the defaults",
            Public(decoded.error() == PreferencesError::invalidJSON ? "not JSON"
                                                                    : "invalid value"));
      }
    }
  }

  std::lock_guard guard(lock_);
  cached_ = std::move(result);
  cachedKey_ = seen;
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
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);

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

  const std::optional<FileKey> key = fileKeyOf(path);
  std::lock_guard guard(lock_);
  cached_ = preferences;
  cachedKey_ = key;
  return {};
}

fs::path badPreferencesCopyPath(const fs::path& preferencesFile) {
  fs::path copy = preferencesFile;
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
