#pragma once

#include <filesystem>
#include <utility>

namespace quorvane {

// The target folder of a file-creating request, held while the request lasts. Linux has no
// security-scoped access, so there is nothing to stop on release; the type keeps the flows'
// shape and says who holds the folder.
class WritableFolder {
 public:
  explicit WritableFolder(std::filesystem::path url) : url_(std::move(url)) {}
  const std::filesystem::path& url() const { return url_; }
  bool hasSecurityScope() const { return false; }
  void release() {}

 private:
  std::filesystem::path url_;
};

}  // namespace quorvane
