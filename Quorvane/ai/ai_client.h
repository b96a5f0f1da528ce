#pragma once

#include <QImage>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shared/preferences.h"

namespace quorvane {

class AISecretStore;

// One message of an AI conversation. `role` ("system", "user", "assistant") is passed on as it
// stands; `imageBase64PNG` (from pngBase64) travels with this message's text.
struct AIChatMessage {
  std::string id = newID();  // never sent
  std::string role;
  std::string content;
  std::optional<std::string> imageBase64PNG;

  // A new random identifier in upper-case UUID form.
  static std::string newID();
};

enum class AIClientErrorKind {
  missingAPIKey,     // name: the provider's display name
  cliNotFound,       // name: the tool's command name
  httpError,         // status, text: the first lines of the body joined
  cliFailed,         // name, status: the exit status, text: the tool's standard error
  disabled,
  invalidEndpoint,
  insecureEndpoint,  // a key would travel over plain http to another machine
  invalidAPIKey,     // the stored key holds control characters or line breaks
  replyTooLarge,     // a line or the whole reply passed its size limit
  promptTooLong,     // name: the tool that takes the prompt as an argument
  emptyReply,        // the engine answered, but with no text
};

// The errors every AI caller shows, by their description.
struct AIClientError {
  AIClientErrorKind kind = AIClientErrorKind::disabled;
  std::string name;
  std::int32_t status = 0;
  std::string text;

  static AIClientError missingAPIKey(std::string providerName);
  static AIClientError cliNotFound(std::string command);
  static AIClientError httpError(int status, std::string body);
  static AIClientError cliFailed(std::string command, std::int32_t code, std::string standardError);
  static AIClientError disabled();
  static AIClientError invalidEndpoint();
  static AIClientError insecureEndpoint();
  static AIClientError invalidAPIKey();
  static AIClientError replyTooLarge();
  static AIClientError promptTooLong(std::string command);
  static AIClientError emptyReply();

  // Built anew on every call, in the language the preferences give at that moment.
  std::string localizedDescription() const;
  bool operator==(const AIClientError&) const = default;
};

enum class AIErrorKind {
  client,     // an AIClientError
  cancelled,  // the caller's stop token was triggered
  transport,  // the network failed: no connection, time-out, TLS, a broken stream
  system,     // a file or process call failed (scratch folder, starting a tool)
};

// What an AI engine call fails with.
struct AIError {
  AIErrorKind kind = AIErrorKind::client;
  AIClientError client;  // kind == client
  std::string detail;    // kind == transport: the network layer's own message
  std::error_code code;  // kind == system

  AIError() = default;
  AIError(AIClientError error) : kind(AIErrorKind::client), client(std::move(error)) {}  // NOLINT
  static AIError cancelled();
  static AIError transport(std::string message);
  static AIError system(std::error_code code);

  bool isCancellation() const { return kind == AIErrorKind::cancelled; }
  // What the user is shown. A cancellation shows nothing in the windows, but has a text too.
  std::string localizedDescription() const;
};

template <typename T>
using AIResult = std::expected<T, AIError>;

// Receives every non-empty piece of a reply once, in order, on the calling thread.
using AIChunkHandler = std::function<void(const std::string& piece)>;

// The display name of a provider in missingAPIKey (the same in both languages).
std::string apiProviderDisplayName(AIAPIProvider provider);

// <baseURL trimmed of white space and "/">/chat/completions; http(s) with a host, or
// invalidEndpoint.
std::expected<std::string, AIClientError> chatCompletionsEndpoint(std::string_view baseURL);

// Whether a request carrying `key` (empty: none is sent) may go to `baseURL`: invalidEndpoint for
// an address that is not one, insecureEndpoint for a key over plain http to another machine.
std::expected<void, AIClientError> checkEndpoint(std::string_view baseURL, std::string_view key);

// The compact JSON request body: model (trimmed), "stream": true, the messages in order.
std::string chatCompletionsBody(const std::vector<AIChatMessage>& messages, std::string_view model);

struct ChatCompletionsOptions {
  // How long the transfer may wait without receiving a byte; the whole reply may take longer.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
  // Limits so a broken or hostile server cannot exhaust memory; passing one is replyTooLarge.
  std::size_t maxLineBytes = std::size_t{1} << 20;
  std::size_t maxReplyBytes = std::size_t{64} << 20;
  // The key store to read; null means AISecretStore::shared().
  const AISecretStore* keys = nullptr;
};

// Sends `messages` to the OpenAI-compatible chat-completions service of `config` (provider,
// base URL, model; `enabled` and `mode` are the caller's business) and reads the streamed reply,
// handing each piece to `onChunk` as it arrives. Returns the whole reply (possibly empty).
// Blocks the calling thread, which must not be the GUI thread: it runs a network transfer of its
// own there. Several calls may run at once on different threads. Triggering `stop` aborts the
// transfer and returns AIErrorKind::cancelled promptly; pieces already handed on stay delivered.
// A key is sent only over https, or plain http to this machine (loopback).
AIResult<std::string> chatCompletions(const std::vector<AIChatMessage>& messages,
                                      const AIConfig& config, const AIChunkHandler& onChunk = {},
                                      std::stop_token stop = {},
                                      const ChatCompletionsOptions& options = {});

// `image` scaled down (never up) so its longer side is at most `maxSide` pixels, each side cut to
// whole pixels and at least 1, as PNG in standard base64 without line breaks; none when the
// bitmap or the PNG cannot be made. Safe on any thread.
std::optional<std::string> pngBase64(const QImage& image, double maxSide);

}  // namespace quorvane
