#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::testing {

// The entries of a zip archive in central-directory order, each inflated and checked against its
// CRC-32. Nothing when the archive is malformed, uses an unsupported method or fails a check.
struct ZipEntries {
  std::map<std::string, std::string> files;
  std::string firstName;
};
std::optional<ZipEntries> readZip(std::string_view archive);

}  // namespace quorvane::testing
