#include "shared/support_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "shared/app_logger.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

bool isAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

// The password database first: both programs must agree even where HOME was changed.
fs::path homeFolder() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && isAbsolute(found->pw_dir)) return found->pw_dir;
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

}  // namespace

fs::path supportFolder(std::string_view name) {
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); isAbsolute(dataHome)) {
    return fs::path(dataHome) / name;
  }
  return homeFolder() / ".local" / "share" / name;
}

fs::path sharedSupportFolder() { return supportFolder("Quorvane"); }

fs::path privateSupportFolder() { return supportFolder("QuorvanePrivate"); }

fs::path supportFileURL(std::string_view name) { return sharedSupportFolder() / name; }

void ensureSupportFolders() {
  const fs::path shared = sharedSupportFolder();
  createFolder(shared);
  createFolder(shared / "icons");
  createFolder(shared / "Templates");
  ensurePrivateFolder(privateSupportFolder());
}

}  // namespace quorvane
