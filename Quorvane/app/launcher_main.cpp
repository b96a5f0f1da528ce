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

#include "Quorvane/app/instance_forwarding.h"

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
  const quorvane::LaunchStep step = quorvane::handOverToRunningInstance(argc, argv);
  if (step.exitStatus) return *step.exitStatus;
  // No instance: this process becomes it, with the same arguments and name.
  const std::string program = applicationProgram().string();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "quorvane: could not start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
