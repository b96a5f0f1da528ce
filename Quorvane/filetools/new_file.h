#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Quorvane/filetools/file_walk.h"
#include "shared/quorvane_action.h"

namespace quorvane {

// Why a new file was not created.
struct NewFileError {
  enum class Code {
    fileAlreadyExists,  // `name` is the file name that was asked for (last component)
    notFileURL,         // a folder argument is not a local absolute path
    invalidFilename,    // a typed or template name breaks the name rules
    posix,              // a system call failed: `errorNumber` for `path`
  };

  Code code = Code::posix;
  std::string name;
  int errorNumber = 0;
  std::filesystem::path path;

  static NewFileError fileAlreadyExists(std::string name) {
    return {Code::fileAlreadyExists, std::move(name), 0, {}};
  }
  static NewFileError notFileURL() { return {Code::notFileURL, {}, 0, {}}; }
  static NewFileError invalidFilename() { return {Code::invalidFilename, {}, 0, {}}; }

  bool operator==(const NewFileError&) const = default;
};

std::string localizedDescription(const NewFileError& error);
// The same for a text that names `shownFolder` on a line of its own: a failed path is that
// folder (left out) or a name inside it (the name alone).
std::string localizedDescription(const NewFileError& error, const std::filesystem::path& shownFolder);

// A failed system call on `path`; the description is the system's text for the code.
NewFileError posixError(int errorNumber, std::filesystem::path path);

template <typename T>
using NewFileResult = std::expected<T, NewFileError>;

// Chinese base name of a new blank file of `kind` ("未命名文档" for Markdown and Word, ...).
std::string_view blankBaseName(NewFileKind kind);

// "blank." + the kind's extension.
std::string blankTemplateName(NewFileKind kind);

// Word, Excel and PowerPoint: an empty file is not a valid document of the kind.
bool needsBlankTemplate(NewFileKind kind);

// The kind whose extension equals `extension` lower-cased.
std::optional<NewFileKind> newFileKindForExtension(std::string_view extension);

// Writes every byte to `fd` (retrying EINTR and short writes), closes it, and on any failure
// removes `name` from `folderFD` and reports the failure for `path`.
NewFileResult<void> writeAllAndClose(int fd, std::string_view data, const std::string& name,
                                     int folderFD, const std::filesystem::path& path);

// Creates base[ n][.ext] under the first free name (n = 2, 3, ... after the plain name) in
// `directory`, exclusively; never opens or replaces an existing file.
NewFileResult<std::filesystem::path> createUniqueFile(std::string_view base, std::string_view ext,
                                                      std::string_view data,
                                                      const std::filesystem::path& directory);

// Creates exactly `name` in `directory`; a taken name is `fileAlreadyExists`.
NewFileResult<std::filesystem::path> createExactFile(const std::string& name, std::string_view data,
                                                     const std::filesystem::path& directory);

// A new file of a built-in kind holding its blank template, under the first free numbered name.
NewFileResult<std::filesystem::path> createBlankFile(NewFileKind kind,
                                                     const std::filesystem::path& directory,
                                                     const std::filesystem::path& templatesDirectory);

// A copy of the user template `templateName` from `templatesDirectory`, numbered from its name.
NewFileResult<std::filesystem::path> createFileFromTemplate(
    const std::string& templateName, const std::filesystem::path& directory,
    const std::filesystem::path& templatesDirectory);

// A file under a typed relative path ("docs/2024/notes.md"), sub-folders created as needed
// without following symbolic links, the final name created exactly. A built-in kind's extension
// gives it that kind's blank template.
NewFileResult<std::filesystem::path> createCustomFile(
    std::string_view name, const std::filesystem::path& directory,
    const std::optional<std::filesystem::path>& templatesDirectory);

// The application's own blank templates: <dir>/share/quorvane/Templates for the nearest of the
// executable's ancestor folders that has one (the installed prefix, or the build tree).
std::optional<std::filesystem::path> bundledTemplatesFolder(const std::filesystem::path& executable);
std::optional<std::filesystem::path> bundledTemplatesFolder();

}  // namespace quorvane
