// Before main() creates the application: the offscreen platform with two 3840 x 2160 pixel
// screens side by side, the first at 1x (3840 x 2160 points at 0, 0), the second at 2x
// (1920 x 1080 points at 3840, 0), so one process paints at both densities.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
const bool configured = [] {
  char path[] = "/tmp/quorvane-screens-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return false;
  const std::string json =
      R"({"screens": [{"name": "one", "x": 0, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "dpr": 1},)"
      R"( {"name": "two", "x": 3840, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "dpr": 1}]})";
  const bool written = ::write(fd, json.data(), json.size()) == ssize_t(json.size());
  ::close(fd);
  // Read when the application starts; the file is gone when the process ends.
  static const std::string platform = std::string("offscreen:configfile=") + path;
  if (written) ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  // Qt's own scaling gives the second screen a backing store of twice its points.
  ::setenv("QT_SCREEN_SCALE_FACTORS", "one=1;two=2", 1);
  static const std::string keep = path;
  std::atexit([] { ::unlink(keep.c_str()); });
  return written;
}();
}  // namespace
