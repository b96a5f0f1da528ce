#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/file_key.h"

namespace quorvane {

// The secret that authenticates every action URL: 64 lowercase hex digits in `.ipc_token`
// (0600) in the shared support folder. The application makes it; the extension reads it.
class IPCAuthToken {
 public:
  using PathProvider = std::function<std::filesystem::path()>;

  // The process-wide instance, reading supportFileURL(".ipc_token").
  static IPCAuthToken& shared();

  explicit IPCAuthToken(PathProvider tokenPathProvider);
  IPCAuthToken(const IPCAuthToken&) = delete;
  IPCAuthToken& operator=(const IPCAuthToken&) = delete;

  // The stored token, or nothing. One stat and one lock while the file is unchanged; an
  // invalid file is read again at every call.
  std::optional<std::string> read();

  // The stored token, or a new one written to the file when none is valid. The new token is
  // kept for this run even when writing failed. Nothing only when no secure random bytes
  // could be had: then every URL is rejected, which is the safe outcome.
  std::optional<std::string> loadOrCreate();

  // Whether `candidate` is the stored token; compared in constant time.
  bool validate(std::optional<std::string_view> candidate);

  std::filesystem::path tokenPath() const { return provider_(); }

 private:
  PathProvider provider_;
  std::mutex lock_;
  std::optional<std::string> cachedToken_;
  std::optional<FileKey> cachedKey_;
};

inline constexpr std::size_t kIPCTokenLength = 64;

// 2 * byteCount lowercase hex digits from the kernel's secure random generator, high nibble
// first. There is no weaker fallback.
std::expected<std::string, std::error_code> randomHexToken(std::size_t byteCount);

// Replaces the token file atomically (".ipc_token.<UUID>.tmp", exactly 0600). A failure is
// logged and leaves no temporary file behind.
std::expected<void, std::error_code> writeTokenFile(std::string_view token,
                                                    const std::filesystem::path& file);

// Every byte in 0-9 or a-f (an empty string passes).
bool isLowercaseHex(std::string_view text);

}  // namespace quorvane
