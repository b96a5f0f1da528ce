#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvane::testing {

// Another X11 application for selection and copy tests: one mapped top-level window with the
// given WM_CLASS, served from a thread of its own. It can own selections with any targets, and
// when `copies` is set it puts that text on CLIPBOARD whenever it receives Ctrl+C, as an editor
// does.
class FakeX11App {
 public:
  struct Options {
    std::string instance = "fakeeditor";
    std::string className = "FakeEditor";
    std::optional<std::string> copies;
    int copyDelayMs = 0;
    // Answers longer than this go in pieces of this size (INCR), as owners of large texts do.
    std::size_t incrementalChunk = 0;
  };
  explicit FakeX11App(Options options);
  FakeX11App() : FakeX11App(Options{}) {}
  ~FakeX11App();
  FakeX11App(const FakeX11App&) = delete;
  FakeX11App& operator=(const FakeX11App&) = delete;

  xcb_window_t window() const { return window_; }
  // Owns `selection` ("PRIMARY", "CLIPBOARD") and answers with `targets` (target name -> bytes);
  // TARGETS is answered from the map. Returns once the server has made it the owner.
  void own(const std::string& selection, std::map<std::string, std::string> targets);
  // Waits until the window manager made this window the active one.
  bool waitUntilActive(int timeoutMs = 15000);
  // How many Ctrl+C presses arrived.
  int copyPresses() const { return copies_.load(); }

 private:
  void run();
  void serve(const xcb_selection_request_event_t& request);
  void continueTransfer(const xcb_property_notify_event_t& notify);
  xcb_atom_t atom(const std::string& name);

  Options options_;
  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
  xcb_window_t window_ = XCB_NONE;
  std::mutex mutex_;
  std::map<xcb_atom_t, std::map<std::string, std::string>> owned_;  // selection -> targets
  struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::string data;
    std::size_t offset = 0;
    bool done = false;
  };
  std::optional<Transfer> transfer_;  // touched by the serving thread only
  std::atomic<int> copies_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorvane::testing
