#pragma once

#include <QString>

#include <filesystem>

namespace quorvane {

// A path that Qt handed over (a file dialog's choice) as the file system's own bytes. Qt shows
// a name that is not UTF-8 with U+FFFD in place of its bad bytes; such a component is matched
// against the real entries of its folder, so the file it names is the one the user picked.
std::filesystem::path fileSystemPath(const QString& name);

}  // namespace quorvane
