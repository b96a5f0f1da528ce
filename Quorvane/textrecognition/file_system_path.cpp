/*
 * Turns a QString path into file system bytes one component at a time. A component holding U+FFFD
 * is looked up in the folder built so far, so the order from the root down matters; the others are
 * simply encoded.
 */
#include "Quorvane/textrecognition/file_system_path.h"

#include <dirent.h>

#include <QFile>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

namespace quorvane {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The one entry of `folder` that Qt shows as `shown`; none when no entry or several do.
std::optional<std::string> entryShownAs(const std::filesystem::path& folder, const QString& shown) {
  // An empty folder means a relative path's first component, which is looked up in the current
  // directory.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (QFile::decodeName(entry->d_name) != shown) continue;
    if (found) return std::nullopt;
    found = entry->d_name;
  }
  return found;
}

}  // namespace

std::filesystem::path fileSystemPath(const QString& name) {
  if (!name.contains(QChar(QChar::ReplacementCharacter))) return QFile::encodeName(name).toStdString();
  std::filesystem::path path = name.startsWith(u'/') ? "/" : "";
  for (const QString& component : name.split(u'/', Qt::SkipEmptyParts)) {
    std::string bytes = QFile::encodeName(component).toStdString();
    if (component.contains(QChar(QChar::ReplacementCharacter))) {
      // Without exactly one match, or with an unreadable folder, the plain encoding stays, U+FFFD
      // included.
      if (auto real = entryShownAs(path, component)) bytes = std::move(*real);
    }
    path /= bytes;
  }
  return path;
}

}  // namespace quorvane
