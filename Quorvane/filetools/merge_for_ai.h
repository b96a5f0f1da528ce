#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr int kMergeCollectLimit = 160;         // files collected from folders
inline constexpr int kMergeIncludeLimit = 80;          // files included
inline constexpr std::size_t kMergeByteLimit = 524288; // sum of included files' sizes
inline constexpr std::size_t kMergeFileLimit = 131072; // largest file considered
inline constexpr std::size_t kBinaryProbeBytes = 8192;

struct AIMergeResult {
  std::string markdown;
  int includedFiles = 0;
  std::vector<std::string> skippedSensitiveFiles;  // last path components, in processing order
  int skippedBinaryOrLargeCount = 0;  // too large, unreadable, binary, not UTF-8, not a file
  // Left out because the redactor ran out of time on them: they may hold a secret.
  int skippedUncheckedCount = 0;
  bool truncated = false;             // a limit stopped the merge before the last file
  int estimatedTokens = 0;
  int redactedSecrets = 0;
};

// The text files of the selection as one Markdown document of fenced code blocks, for pasting
// into an AI chat: sensitive files left out, secrets redacted, hard limits on files and bytes.
// Reads, never writes; reports no error.
AIMergeResult mergeFilesForAI(const std::vector<std::filesystem::path>& items);

// The folder against which the block headings' relative paths are formed.
std::filesystem::path mergeBaseDirectory(const std::vector<std::filesystem::path>& items);

// `file` relative to `base` when it lies inside it, otherwise its last path component.
std::string relativePath(const std::filesystem::path& file, const std::filesystem::path& base);

// The code-fence language word for a lower-cased extension; empty when there is none.
std::string_view fenceLanguage(std::string_view ext);

// True when the first 8192 bytes hold a NUL byte; empty content is not binary.
bool looksBinary(std::string_view bytes);

}  // namespace quorvane
