#include "Quorvane/ai/ai_request.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Quorvane/ai/ai_engine.h"
#include "shared/preferences_store.h"

namespace quorvane {

namespace {

// The most text one turn of the GUI thread takes from a request: a burst that arrived while the
// thread was busy is shown over several turns, so nothing else waits long behind it.
constexpr std::size_t kDeliverySlice = 8 * 1024;

}  // namespace

struct AIRequest::State {
  std::mutex lock;
  std::string pending;       // arrived, not yet handed to onText, from `shown` on
  std::size_t shown = 0;
  bool deliveryPosted = false;
  bool closed = false;       // stopped, or ended and reported
  std::stop_source stop;

  // GUI thread only.
  QPointer<QObject> context;
  std::function<void(const std::string&)> onText;
  std::function<void(const AIResult<std::string>&)> onDone;

  // Worker thread: keeps the piece and asks the GUI thread once to show what has gathered.
  void receive(const std::string& piece, const std::shared_ptr<State>& self) {
    {
      std::lock_guard guard(lock);
      if (closed) return;
      pending += piece;
      if (deliveryPosted) return;
      deliveryPosted = true;
    }
    onGUIThread([self] { self->deliverPending(self); });
  }

  // Hands over one slice; true when more is waiting.
  bool deliverSlice() {
    std::string text;
    bool more = false;
    {
      std::lock_guard guard(lock);
      if (closed) return false;
      std::size_t end = std::min(pending.size(), shown + kDeliverySlice);
      // Never through the middle of a character.
      while (end < pending.size() && end > shown && (static_cast<unsigned char>(pending[end]) & 0xC0) == 0x80) {
        --end;
      }
      text.assign(pending, shown, end - shown);
      shown = end;
      more = shown < pending.size();
      if (!more) {
        pending.clear();
        shown = 0;
      }
    }
    if (!text.empty() && context) onText(text);
    return more;
  }

  void deliverPending(const std::shared_ptr<State>& self) {
    bool more = deliverSlice();
    if (!more) {
      std::lock_guard guard(lock);
      // A piece that came meanwhile saw a delivery on its way: this one.
      more = !closed && shown < pending.size();
      if (!more) deliveryPosted = false;
    }
    if (more) onGUIThread([self] { self->deliverPending(self); });
  }

  void finish(const AIResult<std::string>& result, const std::shared_ptr<State>& self) {
    if (deliverSlice()) return onGUIThread([self, result] { self->finish(result, self); });
    {
      std::lock_guard guard(lock);
      if (closed) return;
      closed = true;
    }
    if (context) onDone(result);
  }

  // Everything not yet handed over, at once (a stop keeps it all).
  std::string takePending() {
    std::string text = pending.substr(shown);
    pending.clear();
    shown = 0;
    return text;
  }

  // Posted to the application object, which outlives every window; `context` is checked
  // there, on the GUI thread, so a closed window's request never reaches its freed state.
  static void onGUIThread(std::function<void()> work) {
    if (auto* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
  }
};

void AIRequest::stop() {
  if (!state_) return;
  std::string text;
  {
    std::lock_guard guard(state_->lock);
    if (state_->closed) return;
    state_->closed = true;
    text = state_->takePending();
  }
  state_->stop.request_stop();
  if (!text.empty() && state_->context) state_->onText(text);
}

namespace {

// The worker threads of running requests, so quitting can stop them and wait for their ends.
class RequestWorkers {
 public:
  static RequestWorkers& shared() {
    static auto* workers = new RequestWorkers;  // never destroyed: workers may outlive main
    return *workers;
  }

  void start(std::shared_ptr<AIRequest::State> state, std::function<void()> work) {
    std::lock_guard guard(lock_);
    reapEnded();
    auto worker = std::make_shared<Worker>();
    worker->state = std::move(state);
    worker->thread = std::thread([this, worker, work = std::move(work)] {
      work();
      std::lock_guard done(lock_);
      worker->ended = true;
      endedChanged_.notify_all();
    });
    workers_.push_back(std::move(worker));
  }

  bool stopAll(std::chrono::milliseconds patience) {
    std::unique_lock guard(lock_);
    for (auto& worker : workers_) worker->state->stop.request_stop();
    const bool allEnded = endedChanged_.wait_for(guard, patience, [this] {
      return std::all_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->ended; });
    });
    for (auto& worker : workers_) {
      if (worker->ended) {
        worker->thread.join();
      } else {
        worker->thread.detach();
      }
    }
    workers_.clear();
    return allEnded;
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<AIRequest::State> state;
    bool ended = false;
  };

  void reapEnded() {
    std::erase_if(workers_, [](const std::shared_ptr<Worker>& worker) {
      if (!worker->ended) return false;
      worker->thread.join();
      return true;
    });
  }

  std::mutex lock_;
  std::condition_variable endedChanged_;
  std::vector<std::shared_ptr<Worker>> workers_;
};

void stopAllOnQuit() { stopAllAIRequests(); }

void watchForQuit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (auto* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, &stopAllOnQuit);
    }
    // Also when the event loop never ran or was left another way.
    qAddPostRoutine(&stopAllOnQuit);
  });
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

AIRequest startAIRequest(QObject* context, const AIEngineHooks& hooks,
                         std::vector<AIChatMessage> conversation,
                         std::function<void(const std::string&)> onText,
                         std::function<void(const AIResult<std::string>&)> onDone) {
  watchForQuit();
  auto state = std::make_shared<AIRequest::State>();
  state->context = context;
  state->onText = onText ? std::move(onText) : [](const std::string&) {};
  state->onDone = onDone ? std::move(onDone) : [](const AIResult<std::string>&) {};
  AIConfig config = hooks.config();
  RequestWorkers::shared().start(
      state, [state, answer = hooks.answer, config = std::move(config),
              conversation = std::move(conversation)] {
        const std::stop_token stop = state->stop.get_token();
        const AIChunkHandler chunk = [&state](const std::string& piece) { state->receive(piece, state); };
        auto result = stop.stop_requested()
                          ? AIResult<std::string>(std::unexpected(AIError::cancelled()))
                          : answer(conversation, config, chunk, stop);
        AIRequest::State::onGUIThread(
            [state, result = std::move(result)] { state->finish(result, state); });
      });
  return AIRequest(std::move(state));
}

bool stopAllAIRequests(std::chrono::milliseconds patience) {
  return RequestWorkers::shared().stopAll(patience);
}

}  // namespace quorvane
