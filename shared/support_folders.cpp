#include "shared/support_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/desktop/xdg_dirs.h"
#include "shared/app_logger.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

bool isAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

// The password database first: both programs must agree even where HOME was changed.
fs::path supportHome() {
  if (const auto& home = passwordDatabaseHome()) return *home;
  if (const char* home = std::getenv("HOME"); isAbsolute(home)) return home;
  return "/";
}

void createFolder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) appLogger().error("Could not create a support folder: {}", Public(ec.message()));
}

// The private folder holds API keys: it must be a real folder (not a link) owned by this user,
// and only the owner may enter it. The check and the chmod go through one descriptor opened
// without following links, so nothing can be swapped in between.
void securePrivateFolder(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    appLogger().error("The private support folder is not a usable folder: {}",
                      Public(std::strerror(errno)));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    appLogger().error("Could not check the private support folder: {}",
                      Public(std::strerror(errno)));
  } else if (st.st_uid != ::geteuid()) {
    appLogger().error("The private support folder belongs to another user; left unchanged");
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    appLogger().error("Could not restrict the private support folder: {}",
                      Public(std::strerror(errno)));
  }
  ::close(fd);
}

void ensurePrivateFolder(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      appLogger().error("Could not check the private support folder: {}",
                        Public(std::strerror(errno)));
      return;
    }
    createFolder(path.parent_path());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      appLogger().error("Could not create the private support folder: {}",
                        Public(std::strerror(errno)));
      return;
    }
  }
  // Also after mkdir: the umask may have taken bits away.
  securePrivateFolder(path);
}

// Built as one string: the preferences file's path is taken for every bilingual text.
std::string supportPath(std::string_view folder, std::string_view file = {}) {
  std::string path;
  const auto add = [&](std::string_view part) {
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  };
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); isAbsolute(dataHome)) {
    path = dataHome;
  } else {
    path = supportHome().native();
    add(".local/share");
  }
  add(folder);
  if (!file.empty()) add(file);
  return path;
}

}  // namespace

fs::path supportFolder(std::string_view name) { return supportPath(name); }

fs::path sharedSupportFolder() { return supportFolder("Quorvane"); }

fs::path privateSupportFolder() { return supportFolder("QuorvanePrivate"); }

fs::path supportFileURL(std::string_view name) { return supportPath("Quorvane", name); }

void ensureSupportFolders() {
  const fs::path shared = sharedSupportFolder();
  createFolder(shared);
  createFolder(shared / "icons");
  createFolder(shared / "Templates");
  ensurePrivateFolder(privateSupportFolder());
}

}  // namespace quorvane
