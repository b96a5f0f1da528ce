#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace quorvane::testing {

// An X server of the test's own (Xvfb on a free display number), with DISPLAY pointing at it
// while the object lives. Tests that own the clipboard or grab keys run in parallel without
// meeting on the shared display.
class XvfbDisplay {
 public:
  // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
  explicit XvfbDisplay(const std::string& screen = "1280x800x24");
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return pid_ > 0 && !name_.empty(); }
  // ":N"
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::unique_ptr<ScopedEnv> display_;
};

// openbox on the current DISPLAY while the object lives; the constructor returns once it
// answers _NET_SUPPORTING_WM_CHECK, so the session counts as trusted.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool running() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Splits the display's root window into side-by-side monitors of the given widths (RandR
// monitors, as a multi-head desktop reports them); true when the server took them.
bool splitIntoMonitors(const std::vector<int>& widths, int height);

// A program that runs until the object goes (xclip serving the clipboard, a window manager).
class BackgroundProgram {
 public:
  explicit BackgroundProgram(std::vector<std::string> args);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace quorvane::testing
