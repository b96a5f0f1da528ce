#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "Quorvane/filetools/inspector_scan.h"

namespace quorvane {

std::optional<PixelSize> imagePixelSize(const std::filesystem::path& file) {
  // Only a regular file is opened: opening a FIFO wakes its writer, and opening some devices
  // has effects of its own. Opened without blocking and checked again, in case the path was
  // swapped meanwhile.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    return std::nullopt;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return std::nullopt;
  }
  QFile device;
  if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  QImageReader reader(&device);
  QSize size = reader.size();
  if (!size.isValid() && reader.canRead()) size = reader.read().size();
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  return PixelSize{size.width(), size.height()};
}

}  // namespace quorvane
