/*
 * Keeps API keys in one JSON file, addressed by the provider's raw value. Lookups go through
 * readMap(), which turns a file it cannot use into an empty map instead of an error. A change
 * reads the whole map, edits one entry and hands it to save(), the one place that writes and
 * reports failure.
 */
#include "Quorvane/ai/ai_secret_store.h"

#include <nlohmann/json.hpp>

#include "shared/atomic_write.h"
#include "shared/localization.h"
#include "shared/raw_enum.h"
#include "shared/read_file.h"
#include "shared/support_folders.h"
#include "shared/text.h"

namespace quorvane {

namespace {
// A key file is a handful of short strings; anything far larger is not one.
constexpr std::size_t kMaximumFileSize = std::size_t{1} << 20;
}  // namespace

std::string AISecretStoreError::localizedDescription() const {
  return localized("无法保存 API Key：", "Could not save the API Key: ") + code.message();
}

AISecretStore::AISecretStore(FileURLProvider fileURLProvider)
    : fileURLProvider_(std::move(fileURLProvider)) {}

AISecretStore& AISecretStore::shared() {
  // Allocated once and not deleted, so the store remains usable while other static objects are
  // destroyed at exit.
  static AISecretStore* store =
      new AISecretStore([] { return privateSupportFolder() / "api_keys.json"; });
  return *store;
}

std::map<std::string, std::string> AISecretStore::readMap() const {
  const auto content = readRegularFile(fileURLProvider_(), kMaximumFileSize);
  if (!content) return {};
  // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
  const auto value = nlohmann::json::parse(*content, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return {};
  std::map<std::string, std::string> keys;
  for (const auto& [name, member] : value.items()) {
    // One member that is not a string voids the whole file: {"a":"x","b":1} yields no keys, not
    // just "a".
    if (!member.is_string()) return {};
    keys.emplace(name, member.get<std::string>());
  }
  return keys;
}

std::string AISecretStore::apiKey(AIAPIProvider provider) const {
  const auto keys = readMap();
  const auto found = keys.find(std::string(rawValue(provider)));
  return found == keys.end() ? std::string() : found->second;
}

std::expected<void, AISecretStoreError> AISecretStore::setAPIKey(std::string_view key,
                                                                 AIAPIProvider provider) {
  // Starts from the stored map because save() replaces the file; the other providers' keys have to
  // be in it.
  auto keys = readMap();
  const std::string_view value = trimWhitespaceAndNewlines(key);
  const std::string name(rawValue(provider));
  if (value.empty()) {
    keys.erase(name);
  } else {
    keys[name] = std::string(value);
  }
  return save(keys);
}

std::expected<void, AISecretStoreError> AISecretStore::save(
    const std::map<std::string, std::string>& keys) {
  ensureSupportFolders();
  std::string bytes;
  // dump() throws on invalid UTF-8. Serializing before the write means such a key fails with the
  // file untouched.
  try {
    bytes = nlohmann::json(keys).dump();
  } catch (const nlohmann::json::exception&) {
    // A key that is not UTF-8 cannot be stored as JSON; the old file stays.
    return std::unexpected(
        AISecretStoreError{std::make_error_code(std::errc::illegal_byte_sequence)});
  }
  AtomicWriteOptions options;
  // Read and write for the owner only, as the file holds keys in plain text.
  options.mode = 0600;
  options.exactMode = true;
  options.tempPrefix = ".api_keys.";
  if (auto written = atomicWriteFile(fileURLProvider_(), bytes, options); !written) {
    return std::unexpected(AISecretStoreError{written.error()});
  }
  return {};
}

}  // namespace quorvane
