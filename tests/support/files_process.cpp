/*
 * Starts nautilus with the test's module in its extension folder and watches it from outside. The
 * constructor gathers the modules in a temporary folder, tries the mount in a throwaway command,
 * then forks the real process; a missing nautilus or a failed trial sets unavailable_ and leaves
 * pid_ at -1. The wait methods poll the process through /proc and its window through xdotool.
 */
#include "tests/support/files_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/program_output.h"

namespace quorvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Where Files looks for modules (libnautilus-extension-4's extensiondir).
constexpr const char* kFilesExtensionFolder = QUORVANE_NAUTILUS_EXTENSION_DIR;

std::vector<std::string> namespaceCommand() {
  // Root makes a private mount namespace directly; anyone else through a user namespace.
  if (::geteuid() == 0) return {"unshare", "-m", "--propagation", "private"};
  // -r maps the caller to root inside the new user namespace, which the mount needs.
  return {"unshare", "-r", "-m", "--propagation", "private"};
}

// Returns the child's process ID, or -1 if the fork failed. In the child, env is added to the
// inherited environment, and exit code 127 reports a failed exec.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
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

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

}  // namespace

FilesProcess::FilesProcess(const fs::path& module, const fs::path& home, const fs::path& folder,
                           std::vector<std::string> extraEnvironment) {
  if (!fs::exists("/usr/bin/nautilus")) {
    unavailable_ = "Files (nautilus) is not installed";
    return;
  }
  const fs::path extensions = dir_ / "extensions";
  fs::create_directories(extensions);
  std::error_code ec;
  for (const auto& stock : fs::directory_iterator(kFilesExtensionFolder, ec)) {
    if (stock.path().extension() == ".so") fs::copy_file(stock.path(), extensions / stock.path().filename(), ec);
  }
  // waitForModule looks for this file name. A failed copy throws here, unlike the stock copies
  // above.
  fs::copy_file(module, extensions / "libquorvane-finder.so", fs::copy_options::overwrite_existing);

  auto probe = namespaceCommand();
  // The trial's mount vanishes with its namespace when the command ends.
  probe.insert(probe.end(), {"mount", "--bind", extensions.string(), kFilesExtensionFolder});
  if (run(probe, dir_ / "probe.log") != 0) {
    unavailable_ = "cannot make a private mount namespace: " + slurp(dir_ / "probe.log");
    return;
  }

  // unshare and sh exec in turn, so the process ID stays Files' own.
  auto command = namespaceCommand();
  // The paths are passed as $0, $1 and $2, so the shell does not parse them as code and spaces
  // need no escaping.
  command.insert(command.end(), {"sh", "-c", "mount --bind \"$0\" \"$1\" && exec nautilus --new-window \"$2\"",
                                 extensions.string(), kFilesExtensionFolder, folder.string()});
  std::vector<std::string> env = {"HOME=" + home.string(), "NO_AT_BRIDGE=1", "GDK_DEBUG=gl-disable"};
  // Appended last, so an extra entry replaces a default of the same name when spawn applies them
  // in order.
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  pid_ = spawn(command, env, dir_ / "files.log");
}

FilesProcess::~FilesProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// waitpid gives 0 while the child runs. Once it has ended, the first call reaps it and later ones
// return -1, so both read as not alive.
bool FilesProcess::alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

std::string FilesProcess::log() const { return slurp(dir_ / "files.log"); }

bool FilesProcess::waitForModule(std::chrono::milliseconds timeout) const {
  const fs::path maps = fs::path("/proc") / std::to_string(pid_) / "maps";
  return waitFor([&] { return slurp(maps).find("libquorvane-finder.so") != std::string::npos; }, timeout);
}

std::optional<std::string> FilesProcess::waitForWindow(const std::string& title,
                                                       std::chrono::milliseconds timeout) const {
  std::string window;
  const bool shown = waitFor([&] {
    // xdotool takes a regular expression; the anchors demand the whole title, and special
    // characters in it act as a pattern.
    window = programOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    return !window.empty();
  }, timeout);
  if (!shown) return std::nullopt;
  // xdotool prints one window ID per line; the first is taken.
  return window.substr(0, window.find('\n'));
}

}  // namespace quorvane::testing
