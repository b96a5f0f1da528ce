#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>

namespace quorvane {

// "file://" + the path's bytes percent-encoded, so a name that is not UTF-8 survives.
QString fileURI(const std::filesystem::path& path);

// Shows `file` selected in the file manager through org.freedesktop.FileManager1.ShowItems on the
// session bus (which starts Files when it is not running). When no file manager answers, the
// folder holding the file is opened instead. Returns at once; the answer arrives on the event loop.
void revealInFileManager(const std::filesystem::path& file);

// Opens a folder with its default application (the file manager).
void openFolder(const QUrl& folder);

// The same with the bus name and the fallback given by the caller.
void revealInFileManager(const std::filesystem::path& file, const QString& service,
                         std::function<void(const QUrl& folder)> fallback);

}  // namespace quorvane
