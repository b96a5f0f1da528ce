#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/file_key.h"

namespace quorvane {

// The names of the user's template files in the shared folder's "Templates", for the
// New File menu: hidden names dropped, in natural order, at most kMaxTemplates.
class CustomTemplateCatalog {
 public:
  using PathProvider = std::function<std::filesystem::path()>;
  static constexpr std::size_t kMaxTemplates = 20;

  // The process-wide instance, listing supportFileURL("Templates").
  static CustomTemplateCatalog& shared();

  explicit CustomTemplateCatalog(PathProvider directoryProvider);
  CustomTemplateCatalog(const CustomTemplateCatalog&) = delete;
  CustomTemplateCatalog& operator=(const CustomTemplateCatalog&) = delete;

  // One stat and one lock while the folder is unchanged; a missing folder gives no names.
  std::vector<std::string> names();

 private:
  PathProvider provider_;
  std::mutex lock_;
  std::vector<std::string> cachedNames_;
  std::optional<FileKey> cachedKey_;
};

}  // namespace quorvane
