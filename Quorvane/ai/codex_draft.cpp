#include "Quorvane/ai/codex_draft.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>

#include "Quorvane/ai/ai_client.h"
#include "Quorvane/ai/scratch_folders.h"
#include "Quorvane/capture/capture_image_output.h"
#include "shared/atomic_write.h"
#include "shared/localization.h"

namespace quorvane {
namespace fs = std::filesystem;
namespace {

// The path without "." and ".." parts or a trailing "/".
fs::path standardized(const fs::path& path) {
  // Works on the text alone, so symbolic links stay unresolved: "/a/b/../c/" becomes "/a/c". The
  // loop below keeps at least one character, so "/" survives.
  std::string text = fs::absolute(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// lstat does not follow links, so a dangling symbolic link still counts as an entry.
bool entryExists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

CodexDraftFailure failure(std::error_code code) { return {code}; }

}  // namespace

std::string CodexDraftError::localizedDescription() const {
  if (kind == CodexDraftErrorKind::desktopUnavailable) {
    return localized("请先安装并打开支持 Codex 的桌面应用，再试一次。",
                     "Install and open the desktop app with Codex, then try again.");
  }
  return localized("无法打开 Codex 草稿，请打开 Codex 后重试。",
                   "Could not open the Codex draft. Open Codex and try again.");
}

std::string CodexDraftFailure::localizedDescription() const {
  // The variant holds one of two errors; a file system error takes its text from its own category,
  // not from localized().
  if (const auto* draft = std::get_if<CodexDraftError>(&error)) return draft->localizedDescription();
  return std::get<std::error_code>(error).message();
}

fs::path projectRoot(const fs::path& file) {
  fs::path path = standardized(file);
  std::error_code ec;
  // With `ec` a path that is missing or cannot be examined counts as "not a folder" instead of
  // throwing, so the search starts at its parent.
  fs::path start = fs::is_directory(path, ec) ? path : path.parent_path();
  for (fs::path current = start; !current.empty() && current != "/"; current = current.parent_path()) {
    // An entry of any type will do: in Git worktrees and submodules ".git" is a file, not a
    // folder.
    if (entryExists(current / ".git")) return current;
  }
  return start;
}

std::optional<fs::path> commonProjectRoot(const std::vector<fs::path>& files) {
  if (files.empty()) return std::nullopt;
  fs::path first = projectRoot(files.front());
  for (std::size_t i = 1; i < files.size(); ++i) {
    // Roots are compared as paths. With no ".git" above them, /w/a/x and /w/a/sub/y start from
    // different folders and so share no root.
    if (projectRoot(files[i]) != first) return std::nullopt;
  }
  return first;
}

// Keeps one entry on one line of the prompt even when a file name holds a line break. Bytes
// without a case below, other control characters among them, pass through unchanged.
std::string quotedCodexEntry(std::string_view entry) {
  std::string out = "\"";
  for (char c : entry) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::optional<std::string> codexDraftURL(const std::string& prompt, const std::string& rootPath) {
  // Paths are bytes: each is encoded as it is, so a name that is not UTF-8 arrives unchanged.
  // Everything but the unreserved characters is escaped, "+" among them.
  auto encode = [](const std::string& value) {
    // fromRawData does not copy; `value` outlives the whole expression, so the view stays valid.
    return QByteArray::fromRawData(value.data(), qsizetype(value.size())).toPercentEncoding().toStdString();
  };
  std::string url = std::string(CodexDraft::baseURL) + "?prompt=" + encode(prompt) + "&path=" + encode(rootPath);
  // After encoding the URL is plain ASCII, so Latin-1 decoding loses nothing.
  if (!QUrl(QString::fromLatin1(url.data(), qsizetype(url.size())), QUrl::StrictMode).isValid()) return std::nullopt;
  return url;
}

std::expected<CodexDraft, CodexDraftFailure> makeCodexDraft(const CodexDraftMaterial& material,
                                                            const fs::path& root,
                                                            const fs::path& temporaryBase) {
  const std::string rootPath = standardized(root).string();
  // The closing "/" stops a sibling from matching: with root /w/app, /w/app/src/a.c becomes
  // src/a.c, while /w/app2/x keeps its full path. The root "/" already ends in one and must not
  // get a second.
  const std::string rootPrefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
  std::vector<std::string> pathLines;
  for (const auto& file : material.files) {
    std::string path = standardized(file).string();
    std::string entry = path == rootPath ? "."
                        : path.starts_with(rootPrefix) ? path.substr(rootPrefix.size())
                                                       : path;
    pathLines.push_back(quotedCodexEntry(entry));
  }
  auto joined = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
  };
  const std::string question = localized("关于这些材料，我想了解…", "I\u2019d like to ask about\u2026");

  if (!material.reading && !material.capture) {
    std::string prompt = localized("从 Files 选中的路径", "Selected paths from Files") + "\n" +
                         joined(pathLines) + "\n\n" + question;
    auto url = codexDraftURL(prompt, rootPath);
    // The size is taken after encoding, where a three-byte character takes nine bytes. A URL that
    // is too long or invalid is no error here: control falls through to the folder form.
    if (url && url->size() <= kLongestDirectCodexURL) return CodexDraft{*url, std::nullopt};
  }

  fs::path folder = temporaryBase / (kCodexFolderPrefix + AIChatMessage::newID());
  // mkdir fails when the name is already taken, so a folder or link that is already there is never
  // reused. It makes one level only: `temporaryBase` must exist.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(failure({errno, std::system_category()}));
  // The umask may have taken bits we need; never more than the owner's.
  ::chmod(folder.c_str(), 0700);
  auto removeFolder = [&] {
    // A failed clean-up is ignored so that the caller still gets the error that caused it.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  std::vector<std::string> references;
  auto write = [&](const char* name, std::string_view bytes) -> std::expected<void, std::error_code> {
    fs::path target = folder / name;
    auto written = atomicWriteFile(target, bytes);
    if (!written) return std::unexpected(written.error());
    // Recorded after the write has succeeded, so the prompt names files that exist, in the order
    // they were written.
    references.push_back(quotedCodexEntry(target.string()));
    return {};
  };
  // Starts out as success, so material without a reading goes straight on to the steps below.
  std::expected<void, std::error_code> written;
  if (material.reading) {
    if (const auto* table = std::get_if<CodexDraftMaterial::Table>(&*material.reading)) {
      written = write("table.tsv", table->tabSeparated);
    } else {
      written = write("ocr.txt", std::get<CodexDraftMaterial::Ocr>(*material.reading).text);
    }
  }
  if (written && material.capture) {
    auto png = pngData(*material.capture);
    if (!png) {
      removeFolder();
      // An empty result from pngData carries no error code, so a general I/O error stands in for
      // it.
      return std::unexpected(failure(std::make_error_code(std::errc::io_error)));
    }
    written = write("capture.png", std::string_view(png->constData(), std::size_t(png->size())));
  }
  // These are the same lines as in the direct form, relative to the root where possible; the URL's
  // path argument supplies that root.
  if (written && !pathLines.empty()) written = write("file-list.txt", joined(pathLines) + "\n");
  if (!written) {
    removeFolder();
    return std::unexpected(failure(written.error()));
  }
  std::string prompt = localized("Quorvane 提供的本地参考文件", "Local reference files from Quorvane") +
                       "\n" + joined(references) + "\n\n" + question;
  // No length limit applies here: the contents are in the files, and the prompt lists three names
  // at most.
  auto url = codexDraftURL(prompt, rootPath);
  if (!url) {
    removeFolder();
    return std::unexpected(CodexDraftFailure{CodexDraftError::cannotOpen()});
  }
  return CodexDraft{*url, folder};
}

int sweepCodexFolders(const fs::path& temporaryBase, std::chrono::seconds age) {
  // The Codex application may read a folder at any time: only its age tells.
  return sweepScratchFolders(temporaryBase, kCodexFolderPrefix, age, ScratchUse::unknown);
}

}  // namespace quorvane
