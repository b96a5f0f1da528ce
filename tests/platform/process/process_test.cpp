/*
 * Checks spawnDetached, which starts a program in a process group of its own and without the
 * caller's standard streams. The started scripts report through files in a temporary folder, so
 * the tests wait for such a file and then compare what it says. A failed start comes back in the
 * result itself as an error code, with nothing to wait for.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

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

  // A shell would split, expand or unquote several of these, and careless joining would lose the
  // empty one. The first entry is the program's own name, so the record is compared with the rest.
  const std::vector<std::string> args = {
      "recorder", "two words", "$(touch pwned)", "a;b", "`id`", "\"q\" 'a'", "", "line\nbreak"};
  auto pid = spawnDetached(program, args, {.workingDirectory = dir / "work here"});
  ASSERT_TRUE(pid.has_value()) << pid.error().message();

  auto run = testing::waitForRun(record);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->arguments, std::vector<std::string>(args.begin() + 1, args.end()));
  // The expected path has its symbolic links resolved, as a process sees its working folder.
  EXPECT_EQ(run->workingDirectory, fs::canonical(dir / "work here"));
  EXPECT_EQ(run->pid, *pid);
  // A group number equal to the pid makes the program the leader of a new group, so a signal sent
  // to our group does not reach it.
  EXPECT_EQ(run->processGroup, *pid);
  EXPECT_NE(run->processGroup, ::getpgrp());
  // Had a shell expanded "$(touch pwned)", the file would be here.
  EXPECT_FALSE(fs::exists(dir / "work here" / "pwned"));
}

// What a started editor prints is its own, not a line of our log.
TEST(SpawnDetached, TheProgramHasNoneOfOurStandardStreams) {
  testing::TempDir dir;
  const fs::path program = dir / "streams";
  const fs::path record = dir / "streams.txt";
  // The script writes to this name and renames it when done, so a record that exists is complete.
  const fs::path part = dir / "streams.part";
  {
    // The block closes the stream before the program is started: Linux refuses to run a file that
    // is still open for writing.
    std::ofstream out(program);
    out << "#!/bin/sh\n"
        << "in=$(/usr/bin/readlink /proc/$$/fd/0); out=$(/usr/bin/readlink /proc/$$/fd/1); "
           "err=$(/usr/bin/readlink /proc/$$/fd/2)\n"
        << "printf '%s\\n%s\\n%s\\n' \"$in\" \"$out\" \"$err\" > '" << part.string() << "'\n"
        << "/bin/mv '" << part.string() << "' '" << record.string() << "'\n"
        << "echo 'a line the log must not get'; echo 'nor this' >&2\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(spawnDetached(program, {"streams"}).has_value());
  for (int i = 0; i < 1000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::readFile(record), "/dev/null\n/dev/null\n/dev/null\n");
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
  // The last case names a working recorder with a missing folder, and even that one must not have
  // run.
  EXPECT_FALSE(fs::exists(dir / "run"));
}

}  // namespace
}  // namespace quorvane
