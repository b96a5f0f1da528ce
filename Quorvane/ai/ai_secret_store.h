#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/preferences.h"

namespace quorvane {

// Why the key file could not be written.
struct AISecretStoreError {
  std::error_code code;
  std::string localizedDescription() const;
};

// One API key per chat-completions provider in QuorvanePrivate/api_keys.json (a JSON object
// from provider raw value to key; other members are kept). No copy is held: every call reads
// the file, and every save replaces it whole (0600). Keys are never logged.
class AISecretStore {
 public:
  using FileURLProvider = std::function<std::filesystem::path()>;

  explicit AISecretStore(FileURLProvider fileURLProvider);
  // privateSupportFolder()/api_keys.json, looked up on every call.
  static AISecretStore& shared();

  // The stored key, or "" when there is none or the file is missing or not an object of strings.
  std::string apiKey(AIAPIProvider provider) const;
  // Stores `key` trimmed, or removes the provider's key when that leaves nothing; the file is
  // rewritten either way.
  std::expected<void, AISecretStoreError> setAPIKey(std::string_view key, AIAPIProvider provider);
  // Writes `keys` as the whole key file: temp file, full write, fsync, rename; nothing of the
  // temp file is left on failure and the old file stays.
  std::expected<void, AISecretStoreError> save(const std::map<std::string, std::string>& keys);

  std::filesystem::path fileURL() const { return fileURLProvider_(); }

 private:
  std::map<std::string, std::string> readMap() const;

  FileURLProvider fileURLProvider_;
};

}  // namespace quorvane
