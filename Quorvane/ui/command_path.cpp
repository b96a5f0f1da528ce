/*
 * Locates the command from the running program's own path, read from /proc.
 */
#include "Quorvane/ui/command_path.h"

#include <system_error>

namespace quorvane {

std::filesystem::path quorvaneCommandPath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "quorvane";
  // For a program at /b/app/prog the first candidate is /b/quorvane; a candidate equal to the
  // program itself is skipped.
  for (const fs::path& candidate : {self.parent_path().parent_path() / "quorvane",
                                    (self.parent_path() / QUORVANE_COMMAND_FROM_APPLICATION).lexically_normal()}) {
    if (candidate != self && fs::is_regular_file(candidate, ec)) return candidate;
  }
  return self;
}

}  // namespace quorvane
