/*
 * Runs a table of command lines through the parser and checks the two flags, the list of URLs, and
 * the error text when an option is unknown.
 */
#include "Quorvane/app/launch_options.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(LaunchOptions, Table) {
  struct Row {
    std::vector<std::string> arguments;
    bool ok, loginItem, dbusActivated;
    std::vector<std::string> urls;
  };
  // Anything that is not an option is kept as a URL, in order. After "--" even "--login-item"
  // counts as one, so the flag stays false.
  const Row rows[] = {
      {{}, true, false, false, {}},
      {{"--login-item"}, true, true, false, {}},
      {{"--dbus-activated"}, true, false, true, {}},
      {{"quorvane://a", "localzandrell://b"}, true, false, false, {"quorvane://a", "localzandrell://b"}},
      {{"--login-item", "quorvane://a"}, true, true, false, {"quorvane://a"}},
      {{"--", "--login-item"}, true, false, false, {"--login-item"}},
      {{"--nope"}, false, false, false, {}},
  };
  for (const auto& row : rows) {
    LaunchOptionsError error;
    const auto options = parseLaunchOptions(row.arguments, &error);
    ASSERT_EQ(options.has_value(), row.ok);
    if (!options) {
      EXPECT_NE(error.message.find("unknown option"), std::string::npos);
      // A refused line has no options to compare, so only its message is checked.
      continue;
    }
    EXPECT_EQ(options->loginItem, row.loginItem);
    EXPECT_EQ(options->dbusActivated, row.dbusActivated);
    EXPECT_EQ(options->urls, row.urls);
  }
}

}  // namespace
}  // namespace quorvane
