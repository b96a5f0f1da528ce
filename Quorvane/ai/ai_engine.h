#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "Quorvane/ai/ai_client.h"
#include "shared/preferences.h"

namespace quorvane {

enum class AIEngineCheck {
  requireEnabled,  // every AI request: a switched-off engine fails with `disabled`
  ignoreEnabled,   // the preferences' connection test runs whatever the switch says
};

// The one engine choice every AI caller makes, with the AIConfig it read when its request
// started: `disabled` when the engine is off, the local tool of `config.cliProvider` in
// localCLI mode, the chat-completions service otherwise. Same contract as chatCompletions and
// runLocalCLI: blocks a worker thread, pieces go to `onChunk` on it, `stop` cancels.
AIResult<std::string> answerConversation(const std::vector<AIChatMessage>& messages,
                                         const AIConfig& config,
                                         const AIChunkHandler& onChunk = {},
                                         std::stop_token stop = {},
                                         AIEngineCheck check = AIEngineCheck::requireEnabled);

}  // namespace quorvane
