#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "Quorvane/filetools/inspector_scan.h"

namespace quorvane {

std::optional<PixelSize> imagePixelSize(const std::filesystem::path& file) {
  // Opened without blocking and checked before any read, so a FIFO or a device never stalls
  // the scan.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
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
