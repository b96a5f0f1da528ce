#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/x11/x11_windows.h"
#include "tests/support/x_display.h"

namespace quorvane::testing {

// A program the test started, with its stdout on a pipe; ended with the object (SIGTERM, then
// SIGKILL).
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // One line of its output, without the line break; empty at the deadline or its end.
  std::string readLine(std::chrono::milliseconds timeout);
  void stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Openbox on the current DISPLAY, returned once it has announced itself as the window manager.
class Openbox {
 public:
  Openbox();
  bool running() const { return ready_; }

 private:
  ChildProcess process_;
  bool ready_ = false;
};

// An X server of the test's own, 2560 x 800 as two 1280 x 800 RandR monitors side by side,
// managed by openbox; DISPLAY points at it while the object lives.
class TwoMonitorDesktop {
 public:
  TwoMonitorDesktop();
  bool ready() const { return ready_; }

 private:
  XvfbDisplay display_{"2560x800x24"};
  std::unique_ptr<Openbox> windowManager_;
  bool ready_ = false;
};

// RandR monitors on the current DISPLAY (the first is primary), replacing the server's own.
bool setMonitors(const std::vector<x11::Rect>& monitors);

// A client window of another process (tests/support/x_test_window), mapped and managed once
// constructed. `arguments` are the helper's options ("--class", "a,B", "--geometry", ...).
class TestWindow {
 public:
  explicit TestWindow(std::vector<std::string> arguments = {});
  x11::WindowID id() const { return id_; }
  pid_t pid() const { return process_.pid(); }
  // Ends the client, which destroys its window.
  void close();

 private:
  ChildProcess process_;
  x11::WindowID id_ = 0;
};

// Polls `condition` every 10 ms until it holds or the timeout passes.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace quorvane::testing

namespace quorvane::x11 {
// For test messages: "(x, y, width, height)".
void PrintTo(const Rect& r, std::ostream* os);
}  // namespace quorvane::x11
