/*
 * Keeps the tool list and the icons in memory so that repeated calls do not read the files again.
 * The list is tied to the key of the file it came from, while an icon stays once it has loaded.
 * One mutex guards both caches but is released during file access, so two threads may load the
 * same thing at once, and each method settles that when it stores its result.
 */
#include "shared/external_tool_cache.h"

#include <cstdint>

#include "shared/read_file.h"
#include "shared/support_folders.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Both files are small; anything larger is not ours and is not read whole.
constexpr std::size_t kMaxToolsFile = 4 << 20;
constexpr std::size_t kMaxIconFile = 1 << 20;

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit) {
  const std::optional<FileKey> key = fileKeyOf(path);
  // The size is checked before reading so that a huge file is never loaded; the negative test
  // comes first because the cast would turn it into a huge number.
  if (!key || key->size < 0 || static_cast<std::size_t>(key->size) > limit) return std::nullopt;
  auto bytes = readRegularFile(path);
  // It may have grown since.
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return bytes;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Without the unsigned char cast, a byte of 0x80 or more could be sign-extended and overwrite
  // the higher bits already gathered.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A PNG with its header chunk; the pixels are decoded by whoever draws it.
std::shared_ptr<const ToolIcon> iconFromBytes(std::string bytes) {
  static constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
  // 33 bytes are the 8-byte signature plus the whole first chunk: length 4, type 4, data 13 and
  // checksum 4. This also keeps the fixed offsets below in range.
  if (bytes.size() < 33 || std::string_view(bytes).substr(0, 8) != signature ||
      std::string_view(bytes).substr(12, 4) != "IHDR")
    return nullptr;
  auto icon = std::make_shared<ToolIcon>();
  icon->pixelWidth = static_cast<int>(bigEndian32(bytes, 16));
  icon->pixelHeight = static_cast<int>(bigEndian32(bytes, 20));
  // A stored size of 0x80000000 or more turns negative in the cast to int, so this refuses it
  // along with zero.
  if (icon->pixelWidth <= 0 || icon->pixelHeight <= 0) return nullptr;
  icon->png = std::move(bytes);
  return icon;
}

}  // namespace

ExternalToolCache& ExternalToolCache::shared() {
  static ExternalToolCache cache([] { return supportFileURL("external_tools.json"); },
                                 [] { return supportFileURL("icons"); });
  return cache;
}

ExternalToolCache::ExternalToolCache(PathProvider toolsFile, PathProvider iconsDir)
    : toolsFile_(std::move(toolsFile)), iconsDir_(std::move(iconsDir)) {}

std::vector<InstalledExternalTool> ExternalToolCache::tools() {
  const fs::path file = toolsFile_();
  // Taken before the contents are read. If the file is replaced in between, the older key is
  // stored and the next call sees a difference and reads again.
  const std::optional<FileKey> key = fileKeyOf(file);
  {
    std::lock_guard guard(lock_);
    // Covers a file never seen, when the list is still empty, and one found gone earlier, when the
    // list already holds the fallback.
    if (!key && !cachedKey_) return cachedTools_;
    if (key && cachedKey_ && *key == *cachedKey_) return cachedTools_;
  }
  std::vector<InstalledExternalTool> result;
  if (!key) {
    // Read before and gone now.
    result = fallbackExternalTools();
  } else {
    const auto bytes = readSmallFile(file, kMaxToolsFile);
    auto decoded = bytes ? decodeInstalledTools(*bytes) : std::nullopt;
    // The fallback is stored under the bad file's key too, so that file is not parsed again until
    // it changes.
    result = decoded ? std::move(*decoded) : fallbackExternalTools();
  }
  std::lock_guard guard(lock_);
  cachedTools_ = result;
  cachedKey_ = key;
  return result;
}

std::shared_ptr<const ToolIcon> ExternalToolCache::icon(std::string_view id) {
  {
    std::lock_guard guard(lock_);
    if (const auto it = iconCache_.find(id); it != iconCache_.end()) return it->second;
  }
  const auto path = toolIconPath(iconsDir_(), id);
  if (!path) return nullptr;
  auto bytes = readSmallFile(*path, kMaxIconFile);
  // Failures return without touching the cache, which is why a later call tries again.
  if (!bytes) return nullptr;
  auto icon = iconFromBytes(std::move(*bytes));
  if (!icon) return nullptr;
  std::lock_guard guard(lock_);
  // Another thread may have loaded it meanwhile; the first one stays.
  return iconCache_.try_emplace(std::string(id), std::move(icon)).first->second;
}

}  // namespace quorvane
