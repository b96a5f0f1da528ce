/*
 * Builds a private tree of data folders and points the XDG variables and PATH at it, then writes
 * desktop entries, icon theme indexes and programs into it. The writers go through dir_.write,
 * which takes a path relative to the temp root, so a base passed in should lie inside that tree.
 * The constructor makes the folders before it redirects the environment.
 */
#include "tests/support/desktop_fixture.h"

#include <string>

namespace quorvane::testing {

namespace fs = std::filesystem;

DesktopFixture::DesktopFixture() {
  for (const auto& d : {dataHome(), dataDir(0), dataDir(1), bin(), root() / "config",
                        root() / "cache"}) {
    fs::create_directories(d);
  }
  // The ScopedEnv members are declared after dir_ and so are destroyed before it, which ends the
  // redirection while the temp folder object still exists.
  dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dataHome().string());
  dataDirs_ = std::make_unique<ScopedEnv>("XDG_DATA_DIRS",
                                          dataDir(0).string() + ":" + dataDir(1).string());
  path_ = std::make_unique<ScopedEnv>("PATH", bin().string());
  configHome_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root() / "config").string());
  cacheHome_ = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (root() / "cache").string());
}

fs::path DesktopFixture::dataDir(int index) const {
  return dir_.path() / ("data" + std::to_string(index));
}

fs::path DesktopFixture::writeApp(const fs::path& base, std::string_view relative,
                                  std::string_view content) const {
  // With dataDir(0) and "a.desktop" the target becomes "data0/applications/a.desktop" relative to
  // the temp root.
  const fs::path target = base / "applications" / relative;
  return dir_.write(target.lexically_relative(dir_.path()).string(), content);
}

fs::path DesktopFixture::writeSimpleApp(const fs::path& base, std::string_view relative,
                                        std::string_view name, std::string_view exec,
                                        std::string_view icon) const {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text.append(name).append("\nExec=").append(exec).append("\n");
  // Without an icon the Icon key is left out entirely, instead of being written with an empty
  // value.
  if (!icon.empty()) text.append("Icon=").append(icon).append("\n");
  return writeApp(base, relative, text);
}

fs::path DesktopFixture::writeHicolorIndex(const fs::path& base) const {
  constexpr std::string_view index = R"([Icon Theme]
Name=Hicolor
Directories=16x16/apps,48x48/apps,scalable/apps

[16x16/apps]
Size=16
Type=Threshold

[48x48/apps]
Size=48
Type=Threshold

[scalable/apps]
Size=128
MinSize=8
MaxSize=512
Type=Scalable
)";
  const fs::path target = base / "icons/hicolor/index.theme";
  return dir_.write(target.lexically_relative(dir_.path()).string(), index);
}

fs::path DesktopFixture::addProgram(std::string_view name) const {
  const fs::path target = dir_.write("bin/" + std::string(name), "#!/bin/sh\nexit 0\n");
  // Sets the mode to exactly 0700, since a script without the execute bit would not count as a
  // program on PATH.
  fs::permissions(target, fs::perms::owner_all);
  return target;
}

}  // namespace quorvane::testing
