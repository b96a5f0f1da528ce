#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

enum class KeyFileError { unreadable, tooLarge };

std::string_view describe(KeyFileError error);

// The "[Group]" / "Key=Value" format shared by desktop entries and icon theme indexes.
// Values are kept raw; `unescapeString` applies the string escapes when a value is used.
class KeyFile {
 public:
  using Group = std::map<std::string, std::string, std::less<>>;

  static KeyFile parse(std::string_view text);
  // Reads and parses a file; files over `maxBytes` are refused rather than read whole.
  static std::expected<KeyFile, KeyFileError> load(const std::filesystem::path& path,
                                                  std::size_t maxBytes = 1 << 20);

  const Group* group(std::string_view name) const;
  std::optional<std::string> rawValue(std::string_view group, std::string_view key) const;
  const std::vector<std::string>& groupNames() const { return order_; }

 private:
  std::map<std::string, Group, std::less<>> groups_;
  std::vector<std::string> order_;
};

// \s \n \t \r \\ of string values; any other backslash is kept as it stands.
std::string unescapeString(std::string_view raw);
// "true" / "false" (and the old "1" / "0"); anything else is nothing.
std::optional<bool> parseBoolean(std::string_view raw);

}  // namespace quorvane
