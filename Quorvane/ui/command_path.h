#pragma once

#include <filesystem>

namespace quorvane {

// The `quorvane` command that starts this application (it forwards requests, or starts the
// program this process runs): in a build tree beside the program's folder, when installed in
// the binaries' folder. The running program itself when neither is there.
std::filesystem::path quorvaneCommandPath();

}  // namespace quorvane
