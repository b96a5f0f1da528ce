/*
 * Checks how chat messages are joined into one prompt and how each command line tool is given it,
 * without starting a process.
 */
#include <gtest/gtest.h>

#include "Quorvane/ai/local_cli.h"

namespace quorvane {
namespace {

// The attached image leaves no trace in the prompt, and no blank line follows the last message.
TEST(CLIPrompt, RolesInCapitalsAndBlankLinesBetweenMessages) {
  const std::vector<AIChatMessage> messages = {
      {.role = "system", .content = "Be brief."},
      {.role = "user", .content = "Hello", .imageBase64PNG = "AAAA"},
  };
  EXPECT_EQ(cliPrompt(messages), "[SYSTEM]\nBe brief.\n\n[USER]\nHello");
  EXPECT_EQ(cliPrompt({}), "");
}

// Only agy takes the prompt as an argument, and its input is absent, not empty. The others read it
// from standard input.
TEST(CLIArguments, EachToolsArgumentsAndInput) {
  EXPECT_EQ(cliArguments(LocalCLIProvider::agy, "P"), (CLIInvocation{{"-p", "P"}, std::nullopt}));
  EXPECT_EQ(cliArguments(LocalCLIProvider::claude, "P"), (CLIInvocation{{"-p"}, "P"}));
  EXPECT_EQ(cliArguments(LocalCLIProvider::codex, "P"),
            (CLIInvocation{{"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color",
                            "never", "-"},
                           "P"}));
  EXPECT_EQ(cliArguments(LocalCLIProvider::gemini, "P"),
            (CLIInvocation{{"-p", "Reply to the conversation above."}, "P"}));
}

}  // namespace
}  // namespace quorvane
