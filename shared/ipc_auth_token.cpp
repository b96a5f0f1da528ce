/*
 * Keeps a secret token in a file and checks candidates against it. Creating starts with a read and
 * generates a token only if that finds none; validating always goes through a read, so a token
 * replaced on disk is noticed. The cached token and the file key it belongs to change together
 * under the lock, while file access happens outside it.
 */
#include "shared/ipc_auth_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/crypto.h>

#include "shared/app_logger.h"
#include "shared/atomic_write.h"
#include "shared/read_file.h"
#include "shared/secure_random.h"
#include "shared/support_folders.h"
#include "shared/text.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Both tests are needed, because isLowercaseHex accepts an empty string.
bool isTokenShaped(std::string_view text) {
  return text.size() == kIPCTokenLength && isLowercaseHex(text);
}

}  // namespace

IPCAuthToken& IPCAuthToken::shared() {
  static IPCAuthToken instance([] { return supportFileURL(".ipc_token"); });
  return instance;
}

IPCAuthToken::IPCAuthToken(PathProvider tokenPathProvider)
    : provider_(std::move(tokenPathProvider)) {}

std::optional<std::string> IPCAuthToken::read() {
  const fs::path path = provider_();
  // Taken before the file is read. If the file is replaced in between, the older key no longer
  // matches at the next call and the file is read again; the other order could tie an old token to
  // the new key.
  const std::optional<FileKey> key = fileKeyOf(path);
  {
    std::lock_guard guard(lock_);
    if (cachedToken_) {
      // No key cached: a token this process wrote without learning the file's key.
      if (!key) return cachedKey_ ? std::nullopt : cachedToken_;
      if (cachedKey_ && *cachedKey_ == *key) return cachedToken_;
    } else if (!key) {
      return std::nullopt;
    }
  }
  auto bytes = readRegularFile(path);
  if (!bytes) return std::nullopt;
  const std::string_view text = trimWhitespaceAndNewlines(*bytes);
  // An invalid file leaves the cache alone, so it is read again at the next call.
  if (!isTokenShaped(text)) return std::nullopt;
  std::string token(text);
  std::lock_guard guard(lock_);
  cachedToken_ = token;
  cachedKey_ = key;
  return token;
}

std::optional<std::string> IPCAuthToken::loadOrCreate() {
  if (auto stored = read(); stored && isTokenShaped(*stored)) return stored;

  // 32 bytes become 64 digits, which is kIPCTokenLength; any other count would give a token that
  // isTokenShaped rejects.
  auto token = randomHexToken(32);
  if (!token) {
    appLogger().fault("No secure random bytes for the IPC token: {}",
                      Public(token.error().message()));
    return std::nullopt;
  }
  const fs::path path = provider_();
  // The error is not examined: without the folder the write fails too, and writeTokenFile logs
  // that.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  (void)writeTokenFile(*token, path);

  std::lock_guard guard(lock_);
  cachedToken_ = *token;
  // If the write failed and no file exists, this is empty and read() goes on returning the token
  // from memory.
  cachedKey_ = fileKeyOf(path);
  return *token;
}

bool IPCAuthToken::validate(std::optional<std::string_view> candidate) {
  if (!candidate || !isTokenShaped(*candidate)) return false;
  const std::optional<std::string> stored = read();
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  if (!stored || stored->size() != candidate->size()) return false;
  return CRYPTO_memcmp(stored->data(), candidate->data(), stored->size()) == 0;
}

std::expected<std::string, std::error_code> randomHexToken(std::size_t byteCount) {
  auto bytes = secureRandomBytes(byteCount);
  if (!bytes) return std::unexpected(bytes.error());
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(byteCount * 2);
  for (std::uint8_t b : *bytes) {
    // The byte 0x3F gives digits[3] and digits[15], that is "3f".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::expected<void, std::error_code> writeTokenFile(std::string_view token, const fs::path& file) {
  const AtomicWriteOptions options{.mode = 0600, .exactMode = true, .tempPrefix = ".ipc_token."};
  auto written = atomicWriteFile(file, token, options);
  if (!written) {
    appLogger().error("Could not write the IPC token file: {}", Public(written.error().message()));
  }
  return written;
}

bool isLowercaseHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace quorvane
