/*
 * Routes a conversation either to a local command-line tool or to the HTTP service, according to
 * the configured mode, and passes the engine's result back unchanged.
 */
#include "Quorvane/ai/ai_engine.h"

#include "Quorvane/ai/local_cli.h"

namespace quorvane {

AIResult<std::string> answerConversation(const std::vector<AIChatMessage>& messages,
                                         const AIConfig& config, const AIChunkHandler& onChunk,
                                         std::stop_token stop, AIEngineCheck check) {
  // Other values of check let a caller use an engine that is still switched off.
  if (check == AIEngineCheck::requireEnabled && !config.enabled) {
    return std::unexpected(AIError(AIClientError::disabled()));
  }
  if (config.mode == AIEngineMode::localCLI) {
    return runLocalCLI(messages, config.cliProvider, onChunk, std::move(stop));
  }
  return chatCompletions(messages, config, onChunk, std::move(stop));
}

}  // namespace quorvane
