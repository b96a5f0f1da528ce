/*
 * Checks how a chat request is put together, without any network. A base address is turned into an
 * endpoint, the endpoint is checked together with the key, and the messages become a JSON body.
 * The expected results are tables of cases or parsed JSON, so member order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "Quorvane/ai/ai_client.h"

namespace quorvane {
namespace {

using nlohmann::json;

TEST(ChatCompletionsEndpoint, TrimsAndAppendsThePath) {
  struct Case {
    const char* base;
    const char* endpoint;
  } cases[] = {
      {"https://api.deepseek.com/v1", "https://api.deepseek.com/v1/chat/completions"},
      {"  https://api.deepseek.com/v1//\n", "https://api.deepseek.com/v1/chat/completions"},
      {"HTTPS://example.com", "HTTPS://example.com/chat/completions"},
      {"http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434/v1/chat/completions"},
  };
  // Surrounding whitespace and all trailing slashes go before the path is added, so "/v1//" does
  // not end up with doubled slashes. The scheme matches in either case and is kept as written.
  for (const auto& c : cases) {
    const auto endpoint = chatCompletionsEndpoint(c.base);
    ASSERT_TRUE(endpoint) << c.base;
    EXPECT_EQ(*endpoint, c.endpoint);
  }
}

TEST(ChatCompletionsEndpoint, RefusesWhatIsNoWebAddress) {
  // "localhost:11434" fails although it names a host and port: without http or https in front it
  // is no web address.
  for (const char* base : {"", "   ", "ftp://example.com", "localhost:11434", "example.com/v1",
                           "https://", "https://exa mple.com"}) {
    const auto endpoint = chatCompletionsEndpoint(base);
    ASSERT_FALSE(endpoint) << base;
    EXPECT_EQ(endpoint.error(), AIClientError::invalidEndpoint()) << base;
  }
}

TEST(ChatCompletionsEndpoint, PlainHttpIsRefusedOnlyForAKeyLeavingThisMachine) {
  struct Case {
    const char* base;
    const char* key;
    // Empty means that the address may be used with this key.
    std::optional<AIClientError> refusal;
  } cases[] = {
      {"https://api.example.com/v1", "sk-1", std::nullopt},
      {"http://127.0.0.1:11434/v1", "sk-1", std::nullopt},
      {"http://localhost:8080/v1", "sk-1", std::nullopt},
      {"http://[::1]:8080/v1", "sk-1", std::nullopt},
      {"http://192.168.1.20:8080/v1", "", std::nullopt},
      {"http://192.168.1.20:8080/v1", "sk-1", AIClientError::insecureEndpoint()},
      {"http://api.example.com/v1", "sk-1", AIClientError::insecureEndpoint()},
      {"example.com/v1", "", AIClientError::invalidEndpoint()},
  };
  for (const auto& c : cases) {
    const auto usable = checkEndpoint(c.base, c.key);
    if (c.refusal) {
      ASSERT_FALSE(usable) << c.base;
      EXPECT_EQ(usable.error(), *c.refusal) << c.base;
    } else {
      EXPECT_TRUE(usable) << c.base;
    }
  }
}

TEST(ChatCompletionsBody, CarriesModelStreamAndMessages) {
  std::vector<AIChatMessage> messages = {
      {.role = "system", .content = "be brief"},
      {.role = "user", .content = "what is this?", .imageBase64PNG = "iVBORw0KGgo="},
      {.role = "assistant", .content = "a cat"},
  };
  const json body = json::parse(chatCompletionsBody(messages, " deepseek-chat\n"));
  // Exactly model, stream and messages; another member added to the body would fail here.
  EXPECT_EQ(body.size(), 3u);
  EXPECT_EQ(body["model"], "deepseek-chat");
  EXPECT_EQ(body["stream"], true);
  ASSERT_EQ(body["messages"].size(), 3u);
  EXPECT_EQ(body["messages"][0], json({{"role", "system"}, {"content", "be brief"}}));
  // An image turns "content" from a string into a list of parts, the text first and then the
  // picture as a data URL. Messages without one keep the plain string.
  EXPECT_EQ(body["messages"][1],
            json({{"role", "user"},
                  {"content",
                   {{{"type", "text"}, {"text", "what is this?"}},
                    {{"type", "image_url"},
                     {"image_url", {{"url", "data:image/png;base64,iVBORw0KGgo="}}}}}}}));
  EXPECT_EQ(body["messages"][2], json({{"role", "assistant"}, {"content", "a cat"}}));
}

TEST(ChatCompletionsBody, AnEmptyModelIsSentAsItIs) {
  // A blank model is trimmed to an empty string and is not refused at this step.
  EXPECT_EQ(json::parse(chatCompletionsBody({}, "  "))["model"], "");
}

}  // namespace
}  // namespace quorvane
