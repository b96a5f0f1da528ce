/*
 * Forks a child whose standard output is a pipe, reads that pipe to its end, then reaps the child.
 */
#include "tests/support/program_output.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {

std::string programOutput(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  int out[2];
  if (::pipe(out) != 0) return {};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  // The parent's write end must be closed by now, or this loop would never see end of file.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return text;
}

}  // namespace quorvane::testing
