#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/desktop/hidden_files_setting.h"

namespace quorvane {

// Watches what the menus are built from, so Files can be told to ask for them again: the
// support folder's files (registered shortcuts, preferences, the tool list, the hidden-files
// state), the template folder, and Files' own hidden-files setting. Files asks extensions only
// when the selection or the view changes, so without this a menu stays as it was built. A
// burst of changes (an atomic write, several files at once) is reported once, shortly after,
// on the thread-default main context of the creator.
class MenuStateWatch {
 public:
  MenuStateWatch(std::filesystem::path supportFolder, HiddenFilesSetting hiddenFiles,
                 std::function<void()> changed);
  ~MenuStateWatch();
  MenuStateWatch(const MenuStateWatch&) = delete;
  MenuStateWatch& operator=(const MenuStateWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvane
