/*
 * Creates new files from given bytes, blank templates or user templates, and words the failures
 * for display. The public creators check the folder and any typed or template name, load template
 * content where needed, open the target folder, and end in createExactAt. That step creates the
 * file exclusively, relative to the open folder descriptor, and writes it through
 * writeAllAndClose. Numbered creation repeats the step while a name is taken; exact creation
 * reports the clash. Content is loaded before the target is touched, so an unreadable template
 * leaves nothing behind.
 */
#include "Quorvane/filetools/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "shared/atomic_write.h"
#include "shared/localization.h"
#include "shared/read_file.h"
#include "shared/text.h"
#include "platform/process/unique_fd.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// O_EXCL joins the existence test and the creation in one system call, so no other process can
// slip a file in between. It also refuses a name held by a symbolic link, even a dangling one.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0644;

// Looks only at the form of the path; whether the folder exists is found out by openFolder.
bool isLocalFolder(const fs::path& directory) {
  return !directory.empty() && directory.is_absolute();
}

// O_DIRECTORY makes a plain file fail with ENOTDIR. Later steps work relative to the descriptor,
// so renaming the folder meanwhile does not send the new file elsewhere.
NewFileResult<UniqueFD> openFolder(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(posixError(errno, directory));
  return UniqueFD(fd);
}

// A template's bytes, or the system's reason it could not be read. A FIFO or device in a
// templates folder is refused instead of blocking or reading without end.
NewFileResult<std::string> readTemplate(const fs::path& path) {
  auto bytes = readRegularFile(path, kWholeFile);
  if (!bytes) return std::unexpected(posixError(bytes.error().errorNumber, path));
  return std::move(*bytes);
}

// Exclusive creation of `name` relative to an open folder.
NewFileResult<fs::path> createExactAt(int folderFD, const fs::path& folder, const std::string& name,
                                      std::string_view data) {
  const fs::path target = folder / name;
  int fd = ::openat(folderFD, name.c_str(), kNewFileFlags, kNewFileMode);
  if (fd < 0) {
    // Kept apart from other failures because createUniqueFile goes on to the next number for this
    // code alone.
    if (errno == EEXIST) return std::unexpected(NewFileError::fileAlreadyExists(name));
    return std::unexpected(posixError(errno, target));
  }
  // The descriptor is handed over here: it is closed on success and on failure, so it must not be
  // used or closed afterwards.
  if (auto written = writeAllAndClose(fd, data, name, folderFD, target); !written) {
    return std::unexpected(written.error());
  }
  return target;
}

// Empty pieces are kept so that createCustomFile can reject them: "a//b" gives "a", "" and "b".
// The result has at least one piece, even for empty text. The pieces are views into the text,
// which must outlive them.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Opens (creating where missing) each folder piece below `root`. A piece that exists as anything
// but a real folder, a symbolic link included, stops the walk, so the file cannot land outside.
NewFileResult<UniqueFD> openSubfolders(UniqueFD root, fs::path& folder,
                                       const std::vector<std::string_view>& pieces) {
  UniqueFD current = std::move(root);
  for (std::string_view piece : pieces) {
    const std::string name(piece);
    // Extended before the system calls so that an error names the piece that failed. On success
    // the caller's path has become the new file's parent folder.
    folder /= name;
    // EEXIST is accepted because the folder may already be there; the open below decides whether
    // it really is one. Folders made here stay in place if a later step fails.
    if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(posixError(errno, folder));
    }
    // O_NOFOLLOW guards only the last component of a path. Opening one piece at a time makes each
    // piece the last one, so a link is refused at every level.
    int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // A refused link may be reported as ELOOP; it is turned into ENOTDIR so that the message
      // speaks of something that is not a folder.
      const int code = errno == ELOOP ? ENOTDIR : errno;
      return std::unexpected(posixError(code, folder));
    }
    current = UniqueFD(next);
  }
  return current;
}

// The blank template a typed name gets: none for other extensions; a missing template is only
// an error for the kinds whose empty file would not be a valid document.
NewFileResult<std::string> typedFileContent(std::string_view fileName,
                                            const std::optional<fs::path>& templatesDirectory) {
  const auto kind = newFileKindForExtension(pathExtension(fileName));
  if (!kind) return std::string();
  const std::string templateName = blankTemplateName(*kind);
  if (!templatesDirectory) {
    // Without a templates folder the office kinds fail with the bare template name as the path,
    // while the other built-in kinds start empty.
    if (needsBlankTemplate(*kind)) return std::unexpected(posixError(ENOENT, templateName));
    return std::string();
  }
  auto content = readTemplate(*templatesDirectory / templateName);
  // Any read failure, not just a missing template, is tolerated for kinds that may be empty.
  if (!content && !needsBlankTemplate(*kind)) return std::string();
  return content;
}

}  // namespace

std::string localizedDescription(const NewFileError& error) {
  return localizedDescription(error, {});
}

std::string localizedDescription(const NewFileError& error, const fs::path& shownFolder) {
  switch (error.code) {
    case NewFileError::Code::fileAlreadyExists:
      return localized("文件\u201c" + error.name + "\u201d已存在，未覆盖原有文件。",
                       "\u201c" + error.name + "\u201d already exists; the existing file was not "
                       "overwritten.");
    case NewFileError::Code::notFileURL:
      return localized("请选择本机或已挂载磁盘上的文件夹。",
                       "Choose a folder on this computer or on a mounted disk.");
    case NewFileError::Code::invalidFilename:
      return localized("文件名不合法，不能包含 \"..\"、空路径段或以斜杠开头。",
                       "The file name is not valid: it cannot contain \"..\" or an empty path "
                       "component, or start with a slash.");
    case NewFileError::Code::posix: {
      std::string text = std::generic_category().message(error.errorNumber);
      if (error.path.empty()) return text;
      // With /home/u/docs shown, an error on that folder gives the system text alone, one on
      // /home/u/docs/a.txt adds "a.txt", and one deeper down adds the full path.
      if (!shownFolder.empty() && error.path == shownFolder) return text;
      if (!shownFolder.empty() && error.path.parent_path() == shownFolder) {
        return text + ": " + error.path.filename().string();
      }
      return text + ": " + error.path.string();
    }
  }
  return {};
}

NewFileError posixError(int errorNumber, fs::path path) {
  return {NewFileError::Code::posix, {}, errorNumber, std::move(path)};
}

std::string_view blankBaseName(NewFileKind kind) {
  switch (kind) {
    case NewFileKind::markdown: return "未命名文档";
    case NewFileKind::text: return "未命名文本";
    case NewFileKind::word: return "未命名文档";
    case NewFileKind::excel: return "未命名表格";
    case NewFileKind::powerpoint: return "未命名演示文稿";
    case NewFileKind::json: return "未命名数据";
    case NewFileKind::csv: return "未命名表格";
  }
  return "未命名文档";
}

std::string blankTemplateName(NewFileKind kind) {
  return "blank." + std::string(fileExtension(kind));
}

bool needsBlankTemplate(NewFileKind kind) {
  return kind == NewFileKind::word || kind == NewFileKind::excel ||
         kind == NewFileKind::powerpoint;
}

std::optional<NewFileKind> newFileKindForExtension(std::string_view extension) {
  const std::string lower = asciiLowercased(extension);
  // Only the input is lower-cased, so the match relies on fileExtension returning lower-case text.
  for (NewFileKind kind : allCases<NewFileKind>()) {
    if (fileExtension(kind) == lower) return kind;
  }
  return std::nullopt;
}

// Takes over the descriptor and closes it exactly once. A write error takes precedence; the result
// of close matters only after a complete write, since some file systems report a failed write only
// then.
NewFileResult<void> writeAllAndClose(int fd, std::string_view data, const std::string& name,
                                     int folderFD, const fs::path& path) {
  int failure = 0;
  if (auto written = writeAll(fd, data); !written) {
    failure = written.error().value();
    ::close(fd);
  } else if (::close(fd) != 0) {
    failure = errno;
  }
  // The name is removed through the folder descriptor, so a half-written file is not left behind.
  // The error code was saved earlier because this call may change errno.
  if (failure == 0) return {};
  ::unlinkat(folderFD, name.c_str(), 0);
  return std::unexpected(posixError(failure, path));
}

NewFileResult<fs::path> createUniqueFile(std::string_view base, std::string_view ext,
                                         std::string_view data, const fs::path& directory) {
  if (!isLocalFolder(directory)) return std::unexpected(NewFileError::notFileURL());
  auto folder = openFolder(directory);
  if (!folder) return std::unexpected(folder.error());

  // For "report" and "txt" the names tried are "report.txt", "report 2.txt", "report 3.txt". There
  // is no upper bound: the loop ends with a created file or with an error other than a taken name.
  for (unsigned long long n = 1;; ++n) {
    std::string candidate(base);
    if (n > 1) candidate += " " + std::to_string(n);
    if (!ext.empty()) candidate += "." + std::string(ext);
    auto created = createExactAt(folder->get(), directory, candidate, data);
    if (created) return created;
    // Only "taken" moves on; the first free name wins, so gaps are filled.
    if (created.error().code != NewFileError::Code::fileAlreadyExists) return created;
  }
}

NewFileResult<fs::path> createExactFile(const std::string& name, std::string_view data,
                                        const fs::path& directory) {
  if (!isLocalFolder(directory)) return std::unexpected(NewFileError::notFileURL());
  auto folder = openFolder(directory);
  if (!folder) return std::unexpected(folder.error());
  return createExactAt(folder->get(), directory, name, data);
}

NewFileResult<fs::path> createBlankFile(NewFileKind kind, const fs::path& directory,
                                        const fs::path& templatesDirectory) {
  if (!isLocalFolder(directory) || !isLocalFolder(templatesDirectory)) {
    return std::unexpected(NewFileError::notFileURL());
  }
  auto content = readTemplate(templatesDirectory / blankTemplateName(kind));
  if (!content) return std::unexpected(content.error());
  return createUniqueFile(blankBaseName(kind), fileExtension(kind), *content, directory);
}

NewFileResult<fs::path> createFileFromTemplate(const std::string& templateName,
                                               const fs::path& directory,
                                               const fs::path& templatesDirectory) {
  if (!isLocalFolder(directory) || !isLocalFolder(templatesDirectory)) {
    return std::unexpected(NewFileError::notFileURL());
  }
  // The name must be a single component, otherwise the path could leave the templates folder. A
  // NUL byte is refused because system calls take C strings and would stop at it.
  if (templateName.empty() || templateName == "." || templateName == ".." ||
      templateName.find('/') != std::string::npos ||
      templateName.find('\0') != std::string::npos) {
    return std::unexpected(NewFileError::invalidFilename());
  }
  auto content = readTemplate(templatesDirectory / templateName);
  if (!content) return std::unexpected(content.error());
  const std::string_view ext = pathExtension(templateName);
  // The number goes before the extension: a second copy of "Letter.docx" becomes "Letter 2.docx".
  // A name without an extension serves whole as the base.
  const std::string_view base = ext.empty() ? std::string_view(templateName)
                                            : deletingPathExtension(templateName);
  return createUniqueFile(base, ext, *content, directory);
}

NewFileResult<fs::path> createCustomFile(std::string_view name, const fs::path& directory,
                                         const std::optional<fs::path>& templatesDirectory) {
  if (!isLocalFolder(directory)) return std::unexpected(NewFileError::notFileURL());
  // Trimming comes first, so the slash checks below see the real first and last characters. The
  // result is a view into the caller's name.
  const std::string_view typed = trimWhitespaceAndNewlines(name);
  if (typed.empty() || typed.front() == '/' || typed.back() == '/' ||
      typed.find('\0') != std::string_view::npos || typed.find('\\') != std::string_view::npos) {
    return std::unexpected(NewFileError::invalidFilename());
  }
  std::vector<std::string_view> pieces = splitKeepingEmpty(typed, '/');
  for (std::string_view piece : pieces) {
    // Refusing ".." here keeps the path below the chosen folder; the link check in openSubfolders
    // covers the other way out.
    if (piece.empty() || piece == "." || piece == "..") {
      return std::unexpected(NewFileError::invalidFilename());
    }
  }
  // For "docs/2024/notes.md" this is "notes.md", and "docs" and "2024" remain as folders to open
  // or create. A plain name leaves no pieces, and the file goes straight into the chosen folder.
  const std::string fileName(pieces.back());
  pieces.pop_back();

  // Read the template before anything is created, so a failure leaves no new folders behind.
  auto content = typedFileContent(fileName, templatesDirectory);
  if (!content) return std::unexpected(content.error());

  auto root = openFolder(directory);
  if (!root) return std::unexpected(root.error());
  // Grows along with the walk, so the returned path includes the sub-folders.
  fs::path parent = directory;
  auto folder = openSubfolders(std::move(*root), parent, pieces);
  if (!folder) return std::unexpected(folder.error());
  return createExactAt(folder->get(), parent, fileName, *content);
}

std::optional<fs::path> bundledTemplatesFolder(const fs::path& executable) {
  fs::path dir = executable.parent_path();
  // Tries at most four folders, nearest first: for /opt/q/bin/app these are /opt/q/bin, /opt/q,
  // /opt and /. A relative path runs out of parents and ends the loop early.
  for (int level = 0; level < 4 && !dir.empty(); ++level) {
    fs::path candidate = dir / "share" / "quorvane" / "Templates";
    std::error_code ec;
    // With an error code passed, a folder that cannot be examined counts as absent instead of
    // throwing.
    if (fs::is_directory(candidate, ec)) return candidate;
    // The parent of the root is the root itself, so going on would only repeat the same test.
    if (dir == dir.root_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

std::optional<fs::path> bundledTemplatesFolder() {
  std::error_code ec;
  // On Linux this link names the running executable, so the search does not depend on the working
  // directory or on how the program was started.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return bundledTemplatesFolder(self);
}

}  // namespace quorvane
