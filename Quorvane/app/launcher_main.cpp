// `quorvane`: hands a request to the running instance, or starts the application in its place.
// It loads only the session-bus client, so a URL forwarded from a menu or a hotkey tool reaches
// the instance without first loading the whole application.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Quorvane/app/instance_forwarding.h"
#include "Quorvane/app/launch_options.h"

namespace {

namespace fs = std::filesystem;

// The application program: beside this one in a build tree, else where it is installed.
fs::path applicationProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::path(QUORVANE_APPLICATION_INSTALLED);
  const fs::path beside = self.parent_path() / "application" / "quorvane";
  if (fs::exists(beside, ec)) return beside;
  return (self.parent_path() / QUORVANE_APPLICATION_FROM_BINDIR).lexically_normal();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  LaunchOptionsError error;
  const auto options = parseLaunchOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "%s\n%s", error.message.c_str(), kLaunchUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(kLaunchUsage, stdout);
    return 0;
  }
  // A login or bus start has nothing to hand over when we already run.
  const bool quietStart = options->loginItem || options->dbusActivated;
  if (!quietStart || !options->urls.empty()) {
    const ForwardOutcome outcome = forwardToRunningInstance(options->urls);
    if (outcome.result == ForwardResult::forwarded) return 0;
    if (outcome.result == ForwardResult::failed) {
      std::fprintf(stderr, "quorvane: the running instance did not answer: %s\n", outcome.message.c_str());
      return 1;
    }
  }
  // No instance: this process becomes it, with the same arguments and name.
  const std::string program = applicationProgram().string();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "quorvane: could not start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
