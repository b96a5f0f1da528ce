/*
 * Checks which startup tokens yield an X timestamp: the digits after the last _TIME count, so
 * a_TIME5_TIME77 gives 77, while zero, trailing letters, missing digits and 4294967296, one past
 * the 32-bit maximum, give no value.
 */
#include "platform/x11/window_activation.h"

#include <gtest/gtest.h>

namespace quorvane::x11 {
namespace {

TEST(ActivationToken, TheTimeOfTheUsersActionIsReadFromItsEnd) {
  const std::pair<const char*, std::optional<xcb_timestamp_t>> cases[] = {
      {"gnome-shell/Quorvane/2345-0-host_TIME81234567", 81234567u},
      {"quorvane-finder-12_TIME4294967295", 4294967295u},
      {"a_TIME5_TIME77", 77u},
      {"", std::nullopt},
      {"an-opaque-wayland-token", std::nullopt},
      {"x_TIME", std::nullopt},
      {"x_TIME12ab", std::nullopt},
      {"x_TIME0", std::nullopt},
      {"x_TIME4294967296", std::nullopt},
  };
  for (const auto& [token, time] : cases) EXPECT_EQ(activationTime(token), time) << token;
}

}  // namespace
}  // namespace quorvane::x11
