#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane::testing {

// A private XDG data tree for desktop-entry tests: XDG_DATA_HOME and two XDG_DATA_DIRS in a
// temp folder, and PATH holding only a fixture "bin", so neither the machine's applications
// nor its programs leak in. The shared support folder lands in dataHome() as well.
class DesktopFixture {
 public:
  DesktopFixture();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path dataHome() const { return dir_.path() / "home"; }
  // The XDG_DATA_DIRS entries, in order: 0 (like /usr/local/share) and 1 (like /usr/share).
  std::filesystem::path dataDir(int index) const;
  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path sharedFolder() const { return dataHome() / "Quorvane"; }

  // Writes <base>/applications/<relative>.
  std::filesystem::path writeApp(const std::filesystem::path& base, std::string_view relative,
                                 std::string_view content) const;
  // A minimal application entry that runs `exec`.
  std::filesystem::path writeSimpleApp(const std::filesystem::path& base,
                                       std::string_view relative, std::string_view name,
                                       std::string_view exec, std::string_view icon = {}) const;
  // Writes root()/relative.
  std::filesystem::path write(std::string_view relative, std::string_view content) const {
    return dir_.write(relative, content);
  }
  // <base>/icons/hicolor/index.theme with 16x16/apps, 48x48/apps (threshold) and scalable/apps.
  std::filesystem::path writeHicolorIndex(const std::filesystem::path& base) const;
  // An executable script named `name` in bin().
  std::filesystem::path addProgram(std::string_view name) const;

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> dataHome_, dataDirs_, path_, configHome_, cacheHome_;
};

}  // namespace quorvane::testing
