/*
 * Turns a selection of files and folders into one Markdown string of fenced code blocks. Folders
 * are first expanded into a flat path list, which is de-duplicated and sorted before any content
 * is read. Each path then passes a name check, a size-limited read, text checks and secret
 * redaction; a file that fails one is recorded in the result and the loop moves on. Reaching the
 * include or byte limit ends the loop instead and sets the truncated flag. The blocks are joined
 * last, and the token estimate comes from the joined text.
 */
#include "Quorvane/filetools/merge_for_ai.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Quorvane/filetools/file_walk.h"
#include "Quorvane/filetools/secret_redactor.h"
#include "shared/natural_order.h"
#include "shared/read_file.h"
#include "shared/text.h"

namespace quorvane {
namespace {

using Path = std::filesystem::path;

// Uses stat, so a link to a folder counts as a folder; a path that cannot be examined counts as
// none.
bool isDirectory(const Path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Depth first, each folder's entries in Finder order so the files picked under the collection
// limit do not depend on the order the file system happens to return. Returns false once the
// limit is reached.
bool collectFromFolder(const Path& folder, bool followLink, std::vector<Path>& files) {
  std::vector<DirectoryEntry> entries = listVisibleEntries(folder, followLink);
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return naturalLess(a.name, b.name);
  });
  for (const DirectoryEntry& entry : entries) {
    if (!entry.typeKnown) continue;
    if (entry.isDirectory) {
      if (isIgnoredDirectoryName(entry.name)) continue;
      // A false result is handed straight up, so a full list ends the walk at each level. Only a
      // selected folder is walked with followLink true; nested ones get false.
      if (!collectFromFolder(folder / entry.name, false, files)) return false;
    } else if (entry.isRegularFile) {
      files.push_back(folder / entry.name);
      // The vector is shared by all selected items, so files added earlier count too: with 158
      // already present, this folder adds two more and stops.
      if (files.size() >= static_cast<std::size_t>(kMergeCollectLimit)) return false;
    }
  }
  return true;
}

// Three backticks, or one more than the longest run of backticks in the text, so a fence inside
// the file cannot close the block early.
std::string fenceFor(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // A longest run of 2 gives three backticks, a run of 4 gives five.
  return std::string(longest >= 3 ? longest + 1 : 3, '`');
}

}  // namespace

bool looksBinary(std::string_view bytes) {
  return bytes.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos;
}

std::string_view fenceLanguage(std::string_view ext) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"swift", "swift"},  {"ts", "typescript"},  {"tsx", "typescript"}, {"js", "javascript"},
      {"jsx", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"py", "python"},
      {"rs", "rust"},      {"go", "go"},          {"java", "java"},      {"kt", "kotlin"},
      {"c", "c"},          {"h", "c"},            {"cpp", "cpp"},        {"cc", "cpp"},
      {"hpp", "cpp"},      {"json", "json"},      {"yaml", "yaml"},      {"yml", "yaml"},
      {"toml", "toml"},    {"md", "markdown"},    {"sh", "bash"},        {"zsh", "bash"},
      {"bash", "bash"},    {"html", "html"},      {"css", "css"},        {"sql", "sql"},
      {"xml", "xml"},      {"plist", "xml"},
  };
  // The comparison is exact, so the caller lower-cases first. An unknown extension yields an empty
  // word and the block opens with a bare fence.
  for (const auto& [extension, language] : table) {
    if (extension == ext) return language;
  }
  return {};
}

Path mergeBaseDirectory(const std::vector<Path>& items) {
  if (items.empty()) return Path("/");
  // A single folder is its own base, so headings start below it. Otherwise the first item's parent
  // is used, and files outside that parent are headed by their name alone.
  if (items.size() == 1 && isDirectory(items.front())) return items.front();
  return items.front().parent_path();
}

std::string relativePath(const Path& file, const Path& base) {
  std::string prefix = base.native();
  // The closing slash keeps base /a/b from matching /a/bc/x.
  if (!prefix.ends_with('/')) prefix += '/';
  const std::string& path = file.native();
  if (path.starts_with(prefix)) return path.substr(prefix.size());
  return lastPathComponent(file);
}

AIMergeResult mergeFilesForAI(const std::vector<Path>& items) {
  AIMergeResult result;
  const Path base = mergeBaseDirectory(items);

  std::vector<Path> files;
  for (const Path& item : items) {
    struct stat st;
    if (::stat(item.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      files.push_back(item);  // selected files are always taken, whatever the limit
    } else {
      collectFromFolder(item, true, files);
    }
  }

  std::unordered_set<std::string> seen;
  // A file picked both directly and through its folder would otherwise appear twice; insert
  // reports false for the repeat.
  std::erase_if(files, [&](const Path& p) { return !seen.insert(p.native()).second; });
  std::stable_sort(files.begin(), files.end(),
                   [](const Path& a, const Path& b) { return naturalLess(a.native(), b.native()); });

  std::vector<std::string> blocks;
  std::size_t total = 0;
  for (const Path& file : files) {
    // Tested only when another file is waiting, so a selection that ends exactly at the limit is
    // not marked truncated.
    if (result.includedFiles >= kMergeIncludeLimit || total >= kMergeByteLimit) {
      result.truncated = true;
      break;
    }
    // Judged by the link's name and by the name it resolves to, before anything is read.
    if (refersToSensitiveSecretFile(file)) {
      result.skippedSensitiveFiles.push_back(lastPathComponent(file));
      continue;
    }
    auto bytes = readRegularFile(file, kMergeFileLimit);
    if (!bytes || looksBinary(*bytes) || !isValidUTF8(*bytes)) {
      ++result.skippedBinaryOrLargeCount;
      continue;
    }
    // Sizes are those before redaction. With 500000 bytes taken, a 30000-byte file would reach
    // 530000, above 524288, so the merge ends here even if a smaller file follows.
    if (total + bytes->size() > kMergeByteLimit) {
      result.truncated = true;
      break;
    }
    RedactionResult redacted = SecretRedactor::redact(*bytes);
    if (redacted.incomplete) {
      // A text the redactor could not finish may still hold a secret: leave it out.
      ++result.skippedUncheckedCount;
      continue;
    }
    result.redactedSecrets += redacted.count;
    // Measured on the redacted text, since that is what the fence must enclose.
    const std::string fence = fenceFor(redacted.text);
    std::string block = "### `" + relativePath(file, base) + "`\n";
    block += fence;
    block += fenceLanguage(asciiLowercased(pathExtension(file.native())));
    block += '\n';
    block += redacted.text;
    // Puts the closing fence on its own line even when the text has no final newline.
    block += '\n';
    block += fence;
    blocks.push_back(std::move(block));
    total += bytes->size();
    ++result.includedFiles;
  }

  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) result.markdown += "\n\n";
    result.markdown += blocks[i];
  }
  const std::size_t length = result.markdown.size();
  // Estimates one token per three bytes, rounded down, and at least 1: 3000 bytes give 1000.
  result.estimatedTokens = length <= 2 ? 1 : static_cast<int>(length / 3);
  return result;
}

}  // namespace quorvane
