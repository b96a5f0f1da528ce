#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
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

// One running request, as its window holds it.
class AIRequest {
 public:
  struct State;
  explicit AIRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // On the GUI thread: hands over at once the text that arrived but was not shown yet, then
  // stops the engine. Nothing is delivered after it, not even the end.
  void stop();

 private:
  std::shared_ptr<State> state_;
};

// Runs one request on a worker thread of its own. The text of the reply reaches `onText` on the
// GUI thread, in order, with the pieces that arrived since the last delivery joined, at most
// 8 KB a turn of the event loop (so a fast stream costs one delivery per turn, not one per
// piece, and a burst never holds the thread long); then `onDone` runs once. Both run only
// while `context` exists.
AIRequest startAIRequest(QObject* context, const AIEngineHooks& hooks,
                         std::vector<AIChatMessage> conversation,
                         std::function<void(const std::string&)> onText,
                         std::function<void(const AIResult<std::string>&)> onDone);

// Stops every running request and waits up to `patience` for their workers to end (a local tool
// is ended with its process group and its scratch folder removed). Runs when the application
// is about to quit; true when all have ended.
bool stopAllAIRequests(std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace quorvane
