// Files itself loads the module from its extension folder and shows our menus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/isolated_environment.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where Files looks for modules (libnautilus-extension-4's extensiondir).
constexpr const char* kFilesExtensionFolder = QUORVANE_NAUTILUS_EXTENSION_DIR;

// Starts argv with extra environment entries; stdout and stderr go to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& log) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const auto& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
  if (FILE* out = std::fopen(log.c_str(), "w")) {
    ::dup2(fileno(out), STDOUT_FILENO);
    ::dup2(fileno(out), STDERR_FILENO);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

int run(const std::vector<std::string>& argv, const fs::path& log) {
  const pid_t pid = spawn(argv, {}, log);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::vector<std::string> namespaceCommand() {
  // Root makes a private mount namespace directly; anyone else through a user namespace.
  if (::geteuid() == 0) return {"unshare", "-m", "--propagation", "private"};
  return {"unshare", "-r", "-m", "--propagation", "private"};
}

TEST(FilesSmokeTest, FilesLoadsTheModuleAndShowsItsMenusWithoutWarnings) {
  if (!fs::exists("/usr/bin/nautilus")) GTEST_SKIP() << "Files (nautilus) is not installed";
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  testing::IsolatedEnvironment env;
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  testing::TempDir work;
  const fs::path home = work / "home";
  const fs::path docs = home / "Docs";
  work.write("home/Docs/notes.txt", "notes");
  const fs::path extensions = work / "extensions";
  fs::create_directories(extensions);
  fs::copy_file(QUORVANE_FINDER_PLAIN_MODULE, extensions / "libquorvane-finder.so");

  // Files reads modules only from its own folder; a private mount namespace puts ours there.
  auto probe = namespaceCommand();
  probe.insert(probe.end(), {"mount", "--bind", extensions.string(), kFilesExtensionFolder});
  if (run(probe, work / "probe.log") != 0) {
    GTEST_SKIP() << "cannot make a private mount namespace: " << slurp(work / "probe.log");
  }

  auto command = namespaceCommand();
  command.insert(command.end(),
                 {"sh", "-c", "mount --bind \"$0\" \"$1\" && exec nautilus --new-window \"$2\"",
                  extensions.string(), kFilesExtensionFolder, docs.string()});
  const fs::path log = work / "files.log";
  const pid_t files = spawn(command,
                            {"HOME=" + home.string(), "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                             "GDK_DEBUG=gl-disable"},
                            log);
  ASSERT_GT(files, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } stop{files};

  const fs::path maps = fs::path("/proc") / std::to_string(files) / "maps";
  ASSERT_TRUE(waitFor([&] { return slurp(maps).find("libquorvane-finder.so") != std::string::npos; }, 30s))
      << "Files did not load the module\n" << slurp(log);

  // The folder's window: its background menu, then the menu of the selected file.
  const fs::path xdotool = work / "xdotool.log";
  ASSERT_TRUE(waitFor([&] {
    return run({"xdotool", "search", "--onlyvisible", "--name", "Docs"}, xdotool) == 0;
  }, 30s)) << slurp(log);
  std::string window = slurp(xdotool);
  window = window.substr(0, window.find('\n'));
  run({"xdotool", "windowactivate", "--sync", window}, xdotool);
  run({"xdotool", "windowsize", "--sync", window, "900", "600"}, xdotool);
  run({"xdotool", "mousemove", "--window", window, "600", "450", "click", "3"}, xdotool);
  std::this_thread::sleep_for(1500ms);
  run({"xdotool", "key", "Escape"}, xdotool);
  run({"xdotool", "key", "ctrl+a"}, xdotool);
  run({"xdotool", "key", "shift+F10"}, xdotool);
  std::this_thread::sleep_for(1500ms);
  run({"xdotool", "key", "Escape"}, xdotool);
  std::this_thread::sleep_for(500ms);

  EXPECT_TRUE(alive(files)) << slurp(log);
  // GTK 4.8 keeps the pages of nested submenus when Files refreshes a context menu in place
  // and warns when the next refresh adds them again; plain GTK does the same without us.
  std::string text;
  std::istringstream lines(slurp(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("duplicate child name in GtkStack") == std::string::npos) text += line + "\n";
  }
  for (const char* ours : {"quorvane-finder", "QuorvaneFinder", "local.quorvane.finder"}) {
    EXPECT_EQ(text.find(ours), std::string::npos) << ours << "\n" << text;
  }
  EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gtk-WARNING"), std::string::npos) << text;
  EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvane
