#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop_entry.h"

namespace quorvane {

enum class ExecError {
  missingExec,
  unterminatedQuote,
  emptyCommand,
  // More than one of %f %u %F %U.
  multipleFileCodes,
  // %F, %U or %i inside a longer argument: each stands for whole arguments.
  misplacedFieldCode,
  // A file code inside quoted text: the result could be read as code by the program
  // (sh -c "... %f"), so such entries are refused.
  fieldCodeInQuotes,
};

std::string_view describe(ExecError error);

// One argument of an Exec line after quoting is undone; each piece remembers whether it was
// quoted, since field codes only count outside quotes.
struct ExecPiece {
  std::string text;
  bool quoted = false;
};
using ExecToken = std::vector<ExecPiece>;

// Splits an Exec value (string escapes already applied) into arguments: blanks separate,
// "..." quotes with \" \` \$ \\ escapes, '...' quotes literally, a backslash outside quotes
// takes the next character as it is. No other character is special: nothing here is a shell.
std::expected<std::vector<ExecToken>, ExecError> splitExec(std::string_view exec);

// The argument vectors that launch `entry` with `files`: one vector, or one per file when the
// line takes a single file (%f, %u) and several are given. Files go in as absolute paths,
// each as exactly one argument. %F %U give one argument per file, %i "--icon" and the Icon,
// %c the localized Name, %k the desktop file's path, %% a "%"; deprecated codes (%d %D %n %N
// %v %m) are dropped, unknown ones kept as text. Without a file code the files are not passed.
std::expected<std::vector<std::vector<std::string>>, ExecError> expandExec(
    const DesktopEntry& entry, const std::vector<std::filesystem::path>& files);

}  // namespace quorvane
