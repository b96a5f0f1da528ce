#pragma once

#include <QObject>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "Quorvane/ai/ai_client.h"
#include "shared/preferences.h"

namespace quorvane {

// Where a window's requests go: the configuration read when a request starts (so a follow-up
// uses the engine configured at that moment) and the engine call. Tests replace both.
struct AIEngineHooks {
  std::function<AIConfig()> config;
  std::function<AIResult<std::string>(const std::vector<AIChatMessage>&, const AIConfig&,
                                      const AIChunkHandler&, std::stop_token)>
      answer;

  // The preferences' AI configuration and answerConversation.
  static AIEngineHooks standard();
};

// Runs one request on a worker thread. `onPiece` and `onDone` run later on the GUI thread, and
// only while `context` still exists. Returns the source that cancels the request.
std::stop_source startAIRequest(QObject* context, const AIEngineHooks& hooks,
                                std::vector<AIChatMessage> conversation,
                                std::function<void(const std::string&)> onPiece,
                                std::function<void(const AIResult<std::string>&)> onDone);

}  // namespace quorvane
