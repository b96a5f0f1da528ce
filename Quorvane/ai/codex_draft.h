#pragma once

#include <QImage>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace quorvane {

// What a Codex draft is made from.
struct CodexDraftMaterial {
  struct Ocr { std::string text; };
  struct Table { std::string tabSeparated; };
  using Reading = std::variant<Ocr, Table>;

  std::vector<std::filesystem::path> files;
  std::optional<QImage> capture;
  std::optional<Reading> reading;
};

enum class CodexDraftErrorKind { desktopUnavailable, cannotOpen };

struct CodexDraftError {
  CodexDraftErrorKind kind = CodexDraftErrorKind::cannotOpen;
  static CodexDraftError desktopUnavailable() { return {CodexDraftErrorKind::desktopUnavailable}; }
  static CodexDraftError cannotOpen() { return {CodexDraftErrorKind::cannotOpen}; }
  std::string localizedDescription() const;
  bool operator==(const CodexDraftError&) const = default;
};

// A failed draft: the file system's error, the PNG encoding, or cannotOpen.
struct CodexDraftFailure {
  std::variant<std::error_code, CodexDraftError> error;
  std::string localizedDescription() const;
};

struct CodexDraft {
  static constexpr const char* baseURL = "codex://new";
  std::string url;
  // The reference folder made for this draft; none for the direct form. The caller removes it
  // when the URL cannot be opened.
  std::optional<std::filesystem::path> contextDirectory;
};

inline constexpr std::size_t kLongestDirectCodexURL = 8192;
inline constexpr const char* kCodexFolderPrefix = "quorvane-codex-";

// The nearest folder at or above `file` (its parent when it is not a folder) that holds a
// ".git" entry; the start folder when none does. "/" itself is never tested.
std::filesystem::path projectRoot(const std::filesystem::path& file);
// The project root all of `files` share; none when they differ or there are none.
std::optional<std::filesystem::path> commonProjectRoot(const std::vector<std::filesystem::path>& files);

// The draft URL: the paths inside the URL when short and there is nothing but files, otherwise
// reference files in a new 0700 folder under `temporaryBase` listed by the prompt.
std::expected<CodexDraft, CodexDraftFailure> makeCodexDraft(const CodexDraftMaterial& material,
                                                            const std::filesystem::path& root,
                                                            const std::filesystem::path& temporaryBase);

// "codex://new?prompt=...&path=..." with "+" written as %2B; none when it cannot be built.
std::optional<std::string> codexDraftURL(const std::string& prompt, const std::string& rootPath);
// An entry quoted with backslash escapes, as the prompt lists it.
std::string quotedCodexEntry(std::string_view entry);

// Removes our own reference folders under `temporaryBase` older than `age`; returns how many.
int sweepCodexFolders(const std::filesystem::path& temporaryBase, std::chrono::seconds age);

}  // namespace quorvane
