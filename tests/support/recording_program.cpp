#include "tests/support/recording_program.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace quorvane::testing {

namespace fs = std::filesystem;

namespace {

// Single-quoted for sh; temp paths hold no quote, but stay correct if one ever does.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void writeRecordingProgram(const fs::path& program, const fs::path& record) {
  fs::create_directories(program.parent_path());
  const std::string target = shellQuoted(record.string());
  const std::string part = shellQuoted(record.string() + ".part");
  std::ofstream out(program, std::ios::binary | std::ios::trunc);
  // NUL-separated fields: working folder, pid, process group, then each argument. Only shell
  // builtins and /bin/mv, since tests may leave nothing else in PATH.
  out << "#!/bin/sh\n"
      << "read -r stat < /proc/$$/stat\n"
      << "rest=${stat##*) }\n"
      << "pgid=$(set -- $rest; echo \"$3\")\n"
      << "{ printf '%s\\0' \"$(pwd -P)\" \"$$\" \"$pgid\"; "
         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > "
      << part << "\n"
      << "/bin/mv " << part << " " << target << "\n";
  out.close();
  fs::permissions(program, fs::perms::owner_all);
}

std::optional<ProgramRun> waitForRun(const fs::path& record, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (!fs::exists(record, ec)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string content = readFile(record);
  std::vector<std::string> fields;
  std::string field;
  for (char c : content) {
    if (c == '\0') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (fields.size() < 3) return std::nullopt;
  ProgramRun run;
  run.workingDirectory = fields[0];
  run.pid = std::stol(fields[1]);
  run.processGroup = std::stol(fields[2]);
  run.arguments.assign(fields.begin() + 3, fields.end());
  return run;
}

}  // namespace quorvane::testing
