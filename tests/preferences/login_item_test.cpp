/*
 * Checks the command that loginItemExec writes for starting at login: the bare name when the
 * running program is the one PATH finds, and its full path otherwise. Paths are also checked by a
 * round trip through launched(), which parses the value as a desktop entry and expands it, so the
 * quoting is judged by the arguments that come out.
 */
#include "Quorvane/preferences/login_item.h"

#include <gtest/gtest.h>

#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_exec.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The program the desktop would start from an entry with this Exec value.
std::vector<std::string> launched(const std::string& exec) {
  auto entry = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=Q\nExec=" + exec + "\n", "q.desktop");
  if (!entry) return {};
  auto commands = expandExec(*entry, {});
  // A value that does not parse or does not give exactly one command becomes an empty list, which
  // fails the comparison.
  if (!commands || commands->size() != 1) return {};
  return commands->front();
}

TEST(LoginItemExec, NamesTheRunningProgramUnlessPathFindsItAsQuorvane) {
  testing::TempDir dir;
  const fs::path installed = dir.write("bin/quorvane", "");
  // Space, dollar, percent, quote and backslash each mean something in an Exec value; left
  // unescaped, they would split or change the path.
  const fs::path built = dir.write("build tree/$HOME/100%/a\"b\\c/quorvane", "");
  const fs::path plain = dir.write("build/quorvane", "");

  EXPECT_EQ(loginItemExec(installed, installed), "quorvane --login-item");
  EXPECT_EQ(loginItemExec(plain, std::nullopt), plain.string() + " --login-item") << "not on PATH at all";
  EXPECT_EQ(loginItemExec(plain, installed), plain.string() + " --login-item") << "PATH finds another one";
  for (const auto& running : {plain, built}) {
    EXPECT_EQ(launched(loginItemExec(running, installed)), (std::vector<std::string>{running.string(), "--login-item"}))
        << loginItemExec(running, installed);
  }
}

}  // namespace
}  // namespace quorvane
