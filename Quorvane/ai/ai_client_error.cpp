/*
 * Builds the error values of the AI calls and turns them into the text a user reads. The factory
 * functions fill only the fields their kind uses and leave the others empty or zero.
 * localizedDescription then switches on the kind: an AIError of kind client hands over to its
 * AIClientError, while the other kinds bring their own text. Long server or tool output is stored
 * as it was given and shortened only when it is described.
 */
#include <QUuid>

#include "Quorvane/ai/ai_client.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {

namespace {

std::string quoted(const std::string& name) { return "`" + name + "`"; }

// The last `count` characters (grapheme clusters) of `text`.
std::string_view graphemeSuffix(std::string_view text, std::size_t count) {
  // Counts from the front to find the cut: with 10 characters and count 3, the prefix of 7 is
  // skipped. Working in grapheme clusters keeps an accented letter or an emoji whole.
  const std::size_t total = graphemeCount(text);
  if (total <= count) return text;
  return text.substr(graphemePrefix(text, total - count).size());
}

}  // namespace

std::string AIChatMessage::newID() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

AIClientError AIClientError::missingAPIKey(std::string providerName) {
  return {AIClientErrorKind::missingAPIKey, std::move(providerName), 0, {}};
}
AIClientError AIClientError::cliNotFound(std::string command) {
  return {AIClientErrorKind::cliNotFound, std::move(command), 0, {}};
}
// Keeps the whole body; the cut to 200 characters happens in localizedDescription, so a comparison
// of two errors still sees the full text.
AIClientError AIClientError::httpError(int status, std::string body) {
  return {AIClientErrorKind::httpError, {}, status, std::move(body)};
}
AIClientError AIClientError::cliFailed(std::string command, std::int32_t code,
                                       std::string standardError) {
  return {AIClientErrorKind::cliFailed, std::move(command), code, std::move(standardError)};
}
AIClientError AIClientError::disabled() { return {AIClientErrorKind::disabled, {}, 0, {}}; }
AIClientError AIClientError::invalidEndpoint() {
  return {AIClientErrorKind::invalidEndpoint, {}, 0, {}};
}
AIClientError AIClientError::insecureEndpoint() {
  return {AIClientErrorKind::insecureEndpoint, {}, 0, {}};
}
AIClientError AIClientError::invalidAPIKey() {
  return {AIClientErrorKind::invalidAPIKey, {}, 0, {}};
}
AIClientError AIClientError::replyTooLarge() {
  return {AIClientErrorKind::replyTooLarge, {}, 0, {}};
}
AIClientError AIClientError::promptTooLong(std::string command) {
  return {AIClientErrorKind::promptTooLong, std::move(command), 0, {}};
}
AIClientError AIClientError::emptyReply() { return {AIClientErrorKind::emptyReply, {}, 0, {}}; }

std::string AIClientError::localizedDescription() const {
  // Only the HTTP and command-line kinds print this number; for the rest status is 0 and the
  // string goes unused.
  const std::string code = std::to_string(status);
  switch (kind) {
    case AIClientErrorKind::missingAPIKey:
      return localized("尚未填写 " + name + " 的 API Key。", "Missing API Key for " + name + ".");
    case AIClientErrorKind::cliNotFound:
      return localized("未在本机找到 " + quoted(name) + " 命令，请确认已安装并登录。",
                       "Local CLI " + quoted(name) + " not found on this computer.");
    case AIClientErrorKind::httpError: {
      // A server's message usually says what is wrong at its start, so the beginning is kept.
      const std::string body(graphemePrefix(text, 200));
      return localized("AI 接口返回错误 (" + code + ")：" + body,
                       "AI API error (" + code + "): " + body);
    }
    case AIClientErrorKind::cliFailed: {
      // Here the end is kept, where a tool tends to print its final error. Trimming comes first so
      // that trailing line breaks do not use up the 300 characters.
      const std::string output(graphemeSuffix(trimWhitespaceAndNewlines(text), 300));
      return localized(quoted(name) + " 运行失败（退出码 " + code + "）：" + output,
                       quoted(name) + " failed (exit " + code + "): " + output);
    }
    case AIClientErrorKind::disabled:
      return localized("AI 引擎尚未开启，请在偏好设置 → AI 引擎中开启。",
                       "AI Engine is disabled. Enable it in Preferences → AI Engine.");
    case AIClientErrorKind::invalidEndpoint:
      return localized("AI 接口地址格式无效。", "Invalid AI API endpoint URL.");
    case AIClientErrorKind::insecureEndpoint:
      return localized("AI 接口地址必须使用 https（仅本机地址可用 http），API Key 不会以明文发送。",
                       "The AI API endpoint must use https (plain http only on this computer), "
                       "so the API Key is never sent in the clear.");
    case AIClientErrorKind::invalidAPIKey:
      return localized("API Key 含有换行或控制字符，请重新填写。",
                       "The API Key contains line breaks or control characters. Enter it again.");
    case AIClientErrorKind::replyTooLarge:
      return localized("AI 接口的回复过大，已停止读取。",
                       "The AI API reply is too large; reading stopped.");
    case AIClientErrorKind::promptTooLong:
      return localized("内容过长，无法作为命令参数交给 " + quoted(name) + "。",
                       "The conversation is too long to pass to " + quoted(name) +
                           " as an argument.");
    case AIClientErrorKind::emptyReply:
      return localized("AI 服务返回了空回复。", "The AI service returned an empty reply.");
  }
  // Reached only if kind holds a value outside the enumeration. A new kind needs its own case
  // above, or its description is empty.
  return {};
}

AIError AIError::cancelled() {
  // The client member keeps its defaults in this and the next two functions, so check kind before
  // reading it.
  AIError error;
  error.kind = AIErrorKind::cancelled;
  return error;
}

AIError AIError::transport(std::string message) {
  AIError error;
  error.kind = AIErrorKind::transport;
  error.detail = std::move(message);
  return error;
}

AIError AIError::system(std::error_code code) {
  AIError error;
  error.kind = AIErrorKind::system;
  error.code = code;
  return error;
}

std::string AIError::localizedDescription() const {
  switch (kind) {
    case AIErrorKind::client:
      return client.localizedDescription();
    case AIErrorKind::cancelled:
      return localized("已取消。", "Cancelled.");
    case AIErrorKind::transport:
      // Shown as it was stored. A text made with localized, such as the time-out message, keeps
      // the language of the moment the error arose, unlike client errors, which are worded anew
      // here.
      return detail;
    case AIErrorKind::system:
      return code.message();
  }
  return {};
}

std::string apiProviderDisplayName(AIAPIProvider provider) {
  switch (provider) {
    case AIAPIProvider::deepseek:
      return "DeepSeek";
    case AIAPIProvider::openai:
      return "OpenAI";
    case AIAPIProvider::volcengine:
      return "火山方舟 (Doubao)";
    case AIAPIProvider::dashscope:
      return "阿里云百炼 (Qwen)";
    case AIAPIProvider::gemini:
      return "Google Gemini";
    case AIAPIProvider::ollama:
      return "Ollama";
    case AIAPIProvider::custom:
      return "自定义 OpenAI 兼容";
  }
  // As above, only a value outside the enumeration gets this empty name.
  return {};
}

}  // namespace quorvane
