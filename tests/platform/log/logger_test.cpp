/*
 * Captures what a logger emits and checks the text it makes of its arguments: a Private one
 * becomes a placeholder, while Public ones and plain numbers appear as they are. The subsystem and
 * category given to the constructor travel with the line. The capture has to exist before the
 * first message is logged.
 */
#include "platform/log/logger.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace quorvane {
namespace {

TEST(Logger, PrivateArgumentsNeverReachTheLog) {
  testing::LogCapture capture;
  Logger logger("local.quorvane", "app");
  logger.error("Could not publish active hotkeys: {}", Private("/home/me/secret"));
  logger.error("Copy failed: {}", Public("disk full"));
  logger.info("Hotkey {} could not be registered ({})", Public("freezeCapture"), -9878);

  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].message, "Could not publish active hotkeys: <private>");
  EXPECT_EQ(lines[0].level, LogLevel::error);
  EXPECT_EQ(lines[0].subsystem, "local.quorvane");
  EXPECT_EQ(lines[0].category, "app");
  EXPECT_EQ(lines[1].message, "Copy failed: disk full");
  EXPECT_EQ(lines[2].message, "Hotkey freezeCapture could not be registered (-9878)");
  EXPECT_FALSE(capture.contains("secret"));
}

TEST(Logger, BracesWithoutArgumentsStayLiteral) {
  testing::LogCapture capture;
  Logger logger("local.quorvane.finder", "menu");
  logger.info("{} stays");
  // One argument for two placeholders: the first takes x and the second stays in the text.
  logger.info("a {} b {}", Public("x"));
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "{} stays");
  EXPECT_EQ(lines[1].message, "a x b {}");
}

}  // namespace
}  // namespace quorvane
