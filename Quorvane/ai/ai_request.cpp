#include "Quorvane/ai/ai_request.h"

#include <QCoreApplication>
#include <QPointer>
#include <thread>

#include "Quorvane/ai/ai_engine.h"
#include "shared/preferences_store.h"

namespace quorvane {
namespace {

// Posted to the application object, which outlives every window; `context` is checked there,
// on the GUI thread, so a closed window's request can never reach its freed state.
void onGUIThread(const QPointer<QObject>& context, std::function<void()> work) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [context, work = std::move(work)] {
        if (context) work();
      },
      Qt::QueuedConnection);
}

}  // namespace

AIEngineHooks AIEngineHooks::standard() {
  return {
      [] { return PreferencesStore::shared().load().ai; },
      [](const std::vector<AIChatMessage>& messages, const AIConfig& config,
         const AIChunkHandler& onChunk, std::stop_token stop) {
        return answerConversation(messages, config, onChunk, stop);
      },
  };
}

std::stop_source startAIRequest(QObject* context, const AIEngineHooks& hooks,
                                std::vector<AIChatMessage> conversation,
                                std::function<void(const std::string&)> onPiece,
                                std::function<void(const AIResult<std::string>&)> onDone) {
  std::stop_source source;
  AIConfig config = hooks.config();
  QPointer<QObject> guard(context);
  std::thread([guard, answer = hooks.answer, config = std::move(config),
               conversation = std::move(conversation), onPiece = std::move(onPiece),
               onDone = std::move(onDone), stop = source.get_token()]() mutable {
    AIChunkHandler chunk;
    if (onPiece) {
      chunk = [&](const std::string& piece) {
        onGUIThread(guard, [onPiece, piece] { onPiece(piece); });
      };
    }
    auto result = stop.stop_requested() ? AIResult<std::string>(std::unexpected(AIError::cancelled()))
                                        : answer(conversation, config, chunk, stop);
    onGUIThread(guard, [onDone = std::move(onDone), result = std::move(result)] { onDone(result); });
  }).detach();
  return source;
}

}  // namespace quorvane
