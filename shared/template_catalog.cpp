/*
 * Lists a folder's visible names and caches them with the folder's file key, so names() reads the
 * directory again only when the key differs. The lock covers the cached pair but not the directory
 * read: concurrent callers may each list the folder, and the last to finish sets the cache.
 */
#include "shared/template_catalog.h"

#include <algorithm>

#include "shared/natural_order.h"
#include "shared/support_folders.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> listVisibleNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.') names.push_back(std::move(name));
  }
  if (ec) return {};
  naturalSort(names);
  // Cut after sorting, so the names kept are the first in natural order, not the first the
  // directory returned.
  if (names.size() > CustomTemplateCatalog::kMaxTemplates) {
    names.resize(CustomTemplateCatalog::kMaxTemplates);
  }
  return names;
}

}  // namespace

CustomTemplateCatalog& CustomTemplateCatalog::shared() {
  static CustomTemplateCatalog instance([] { return supportFileURL("Templates"); });
  return instance;
}

CustomTemplateCatalog::CustomTemplateCatalog(PathProvider directoryProvider)
    : provider_(std::move(directoryProvider)) {}

std::vector<std::string> CustomTemplateCatalog::names() {
  const fs::path folder = provider_();
  // Taken before the listing: if the key changes meanwhile, the older one is cached and the next
  // call lists again.
  const std::optional<FileKey> key = fileKeyOf(folder);
  {
    std::lock_guard guard(lock_);
    if (!key) {
      // Gone after it was listed: nothing to offer any more.
      if (cachedKey_) {
        cachedNames_.clear();
        cachedKey_.reset();
      }
      return cachedNames_;
    }
    if (cachedKey_ && *cachedKey_ == *key) return cachedNames_;
  }
  std::vector<std::string> names = listVisibleNames(folder);
  std::lock_guard guard(lock_);
  cachedNames_ = names;
  cachedKey_ = key;
  return names;
}

}  // namespace quorvane
