#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane::testing {

// Pixels of the root window as the compositor drew them, 0xRRGGBB.
struct Screenshot {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool empty() const { return pixels.empty(); }
  std::uint32_t at(int px, int py) const { return pixels[std::size_t(py - y) * width + (px - x)]; }
};
// The area (x, y, width, height) of the root window on DISPLAY; empty when it cannot be read.
Screenshot grabScreen(int x, int y, int width, int height);
// The share of pixels two shots of the same area have alike (0 when their sizes differ).
double alike(const Screenshot& a, const Screenshot& b);

struct ScreenPoint {
  int x = 0, y = 0;
};

// GNOME Shell 43 on X11 in an X server of its own (tests/support/gnome_shell_session): software
// GL, a private session bus and system bus, the AppIndicator extension (the tray) and
// gsd-xsettings. While the object lives, DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// DBUS_SYSTEM_BUS_ADDRESS, XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE point at
// it, so a QuorvaneProcess started now runs on it and reads its GSettings. An
// IsolatedEnvironment made before or after shares the desktop's settings database.
// Everything the desktop started ends with the object, and also when the test process dies.
class GnomeShellDesktop {
 public:
  struct Options {
    std::string screen = "1920x1080x24";
    // GNOME opens the Activities overview at login; it is closed unless this is set.
    bool keepOverview = false;
  };

  explicit GnomeShellDesktop(Options options);
  GnomeShellDesktop() : GnomeShellDesktop(Options{}) {}
  ~GnomeShellDesktop();
  GnomeShellDesktop(const GnomeShellDesktop&) = delete;
  GnomeShellDesktop& operator=(const GnomeShellDesktop&) = delete;

  // One desktop for every test of this process, started by the first call (with the overview
  // closed) and ended at exit. Each call closes the overview again and returns it.
  static GnomeShellDesktop& shared();

  bool ready() const { return ready_; }
  // Why the desktop did not start, with the end of its logs.
  std::string failure() const;
  const std::string& display() const { return display_; }
  const std::string& sessionBusAddress() const { return sessionBus_; }
  std::string shellLog() const;

  // GSettings of the desktop, through the gsettings command (which waits for the write).
  bool setSetting(std::string_view schema, std::string_view key, std::string_view value) const;
  bool resetSetting(std::string_view schema, std::string_view key) const;
  std::optional<std::string> setting(std::string_view schema, std::string_view key) const;

  std::optional<bool> overviewActive() const;
  // Opens or closes the Activities overview and waits until the shell reports it.
  bool setOverviewActive(bool active) const;

  // Puts the build tree's service file for the application where the desktop's session bus
  // finds it, so a call to local.quorvane starts the built binary.
  void installApplicationService() const;

  // The centre of the status icon the top bar has gained since the desktop started (a tray
  // icon of a program started since), once one shows, within `timeout`.
  std::optional<ScreenPoint> waitForNewTrayIcon(std::chrono::milliseconds timeout) const;

  // The desktop's settings database, for an isolated config folder to share.
  std::filesystem::path settingsFolder() const { return home_.path() / "config" / "dconf"; }

 private:
  TempDir home_;
  pid_t pid_ = -1;
  int control_ = -1;  // its standard input: closing it ends the desktop
  int output_ = -1;
  bool ready_ = false;
  std::string display_, sessionBus_, failure_;
  Screenshot topBar_;  // as it was when the desktop became ready
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// A GSettings key of the desktop set for one test and reset afterwards.
class ScopedDesktopSetting {
 public:
  ScopedDesktopSetting(const GnomeShellDesktop& desktop, std::string schema, std::string key,
                       std::string_view value);
  ~ScopedDesktopSetting();
  ScopedDesktopSetting(const ScopedDesktopSetting&) = delete;
  ScopedDesktopSetting& operator=(const ScopedDesktopSetting&) = delete;
  bool applied() const { return applied_; }

 private:
  const GnomeShellDesktop& desktop_;
  std::string schema_, key_;
  bool applied_ = false;
};

}  // namespace quorvane::testing
