#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/recording_program.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(SpawnDetached, ArgumentsArriveAsTheyAreInTheirOwnGroup) {
  testing::TempDir dir;
  const fs::path program = dir / "recorder";
  const fs::path record = dir / "run";
  testing::writeRecordingProgram(program, record);
  fs::create_directories(dir / "work here");

  const std::vector<std::string> args = {
      "recorder", "two words", "$(touch pwned)", "a;b", "`id`", "\"q\" 'a'", "", "line\nbreak"};
  auto pid = spawnDetached(program, args, {.workingDirectory = dir / "work here"});
  ASSERT_TRUE(pid.has_value()) << pid.error().message();

  auto run = testing::waitForRun(record);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->arguments, std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_EQ(run->workingDirectory, fs::canonical(dir / "work here"));
  EXPECT_EQ(run->pid, *pid);
  EXPECT_EQ(run->processGroup, *pid);
  EXPECT_NE(run->processGroup, ::getpgrp());
  EXPECT_FALSE(fs::exists(dir / "work here" / "pwned"));
}

TEST(SpawnDetached, FailuresAreReported) {
  testing::TempDir dir;
  const fs::path plain = dir.write("plain", "not a program");
  const fs::path program = dir / "recorder";
  testing::writeRecordingProgram(program, dir / "run");

  struct Case {
    const char* name;
    fs::path program;
    fs::path workingDirectory;
    std::errc expected;
  };
  const Case cases[] = {
      {"missing program", dir / "absent", {}, std::errc::no_such_file_or_directory},
      {"not executable", plain, {}, std::errc::permission_denied},
      {"relative path", "recorder", {}, std::errc::invalid_argument},
      {"missing working folder", program, dir / "gone", std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    auto result = spawnDetached(c.program, {"x"}, {.workingDirectory = c.workingDirectory});
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), std::make_error_code(c.expected)) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "run"));
}

}  // namespace
}  // namespace quorvane
