/*
 * Checks the text that AI errors show the user in Chinese and English, along with provider names
 * and message identifiers. An error keeps its details, and localizedDescription() picks the
 * language from the environment when it is called. The tests therefore set LANGUAGE first and ask
 * for the text afterwards.
 */
#include <gtest/gtest.h>

#include "Quorvane/ai/ai_client.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

struct DescriptionCase {
  AIClientError error;
  const char* chinese;
  const char* english;
};

TEST(AIClientError, DescriptionsInBothLanguages) {
  testing::IsolatedEnvironment home;
  // The cliFailed row also pins trimming: " \n boom \n" is shown as "boom". An empty HTTP body
  // keeps the colon and the space after it.
  const DescriptionCase cases[] = {
      {AIClientError::missingAPIKey("OpenAI"), "尚未填写 OpenAI 的 API Key。",
       "Missing API Key for OpenAI."},
      {AIClientError::cliNotFound("claude"), "未在本机找到 `claude` 命令，请确认已安装并登录。",
       "Local CLI `claude` not found on this computer."},
      {AIClientError::httpError(401, "nope"), "AI 接口返回错误 (401)：nope",
       "AI API error (401): nope"},
      {AIClientError::httpError(500, ""), "AI 接口返回错误 (500)：", "AI API error (500): "},
      {AIClientError::cliFailed("codex", 2, " \n boom \n"), "`codex` 运行失败（退出码 2）：boom",
       "`codex` failed (exit 2): boom"},
      {AIClientError::disabled(), "AI 引擎尚未开启，请在偏好设置 → AI 引擎中开启。",
       "AI Engine is disabled. Enable it in Preferences → AI Engine."},
      {AIClientError::invalidEndpoint(), "AI 接口地址格式无效。", "Invalid AI API endpoint URL."},
  };
  // The errors are built before a language is set, so one value has to yield both texts. The inner
  // block keeps the two LANGUAGE settings from overlapping.
  for (const auto& c : cases) {
    {
      testing::ScopedEnv language("LANGUAGE", "zh_CN");
      EXPECT_EQ(c.error.localizedDescription(), c.chinese);
    }
    testing::ScopedEnv language("LANGUAGE", "en_US");
    EXPECT_EQ(c.error.localizedDescription(), c.english);
  }
}

TEST(AIClientError, BodyAndStandardErrorAreCutByCharacters) {
  testing::IsolatedEnvironment home;
  testing::ScopedEnv language("LANGUAGE", "en_US");
  // Characters, not bytes: each "é" is two bytes.
  std::string body;
  for (int i = 0; i < 250; ++i) body += "é";
  const std::string shown = AIClientError::httpError(400, body).localizedDescription();
  // The body is 500 bytes long; 200 characters of two bytes each make the 400 bytes expected here.
  EXPECT_EQ(shown, "AI API error (400): " + body.substr(0, 400));

  // Standard error keeps its tail: of 1000 characters, the last 300 remain, which are all 'b'.
  const std::string standardError = std::string(700, 'a') + std::string(300, 'b');
  EXPECT_EQ(AIClientError::cliFailed("agy", 1, standardError).localizedDescription(),
            "`agy` failed (exit 1): " + std::string(300, 'b'));
}

TEST(AIClientError, ProviderDisplayNames) {
  EXPECT_EQ(apiProviderDisplayName(AIAPIProvider::deepseek), "DeepSeek");
  EXPECT_EQ(apiProviderDisplayName(AIAPIProvider::openai), "OpenAI");
  EXPECT_EQ(apiProviderDisplayName(AIAPIProvider::volcengine), "火山方舟 (Doubao)");
  EXPECT_EQ(apiProviderDisplayName(AIAPIProvider::dashscope), "阿里云百炼 (Qwen)");
  EXPECT_EQ(apiProviderDisplayName(AIAPIProvider::gemini), "Google Gemini");
  EXPECT_EQ(apiProviderDisplayName(AIAPIProvider::custom), "自定义 OpenAI 兼容");
}

TEST(AIChatMessage, EachMessageGetsItsOwnIdentifier) {
  // Role and content are equal, so only the default-filled id can tell the two messages apart.
  const AIChatMessage a{.role = "user", .content = "hi"};
  const AIChatMessage b{.role = "user", .content = "hi"};
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.size(), 36u);
}

}  // namespace
}  // namespace quorvane
