#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Quorvane/ai/ai_client.h"
#include "Quorvane/ai/ai_request.h"
#include "Quorvane/ui/feature_window_controller.h"

namespace quorvane {

// One conversation with the AI engine, on the GUI thread. Pieces of a reply grow the assistant
// message that was last when its request started; what arrived before a stop stays, and a
// stopped or superseded request never writes into the conversation again.
class AIResultViewModel : public QObject {
  Q_OBJECT

 public:
  explicit AIResultViewModel(AIEngineHooks hooks = AIEngineHooks::standard(),
                             QObject* parent = nullptr);
  ~AIResultViewModel() override;

  const std::vector<AIChatMessage>& messages() const { return messages_; }
  const std::string& followUpInput() const { return followUpInput_; }
  bool isStreaming() const { return isStreaming_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  // Said above the conversation, e.g. that the text sent was cut.
  const std::optional<std::string>& notice() const { return notice_; }
  void setNotice(std::optional<std::string> notice);

  void setFollowUpInput(std::string text);
  // Whether Send would send: not streaming and a non-blank follow-up.
  bool canSend() const;

  // A new conversation: system, user (with the image), an empty assistant reply; then streams.
  void start(const std::string& system, const std::string& user,
             std::optional<std::string> imageBase64PNG);
  // The trimmed follow-up as a new user turn with the whole history; blank or busy: nothing.
  void sendFollowUp();
  void stop();
  // The last assistant reply when it has text.
  std::optional<std::string> lastReply() const;
  // Puts lastReply() on the clipboard as plain text; false when there is none.
  bool copyLastReply() const;

 signals:
  // Messages were replaced or appended.
  void messagesChanged();
  // `piece` was appended to the message at `index`.
  void messageGrew(int index, const QString& piece);
  // isStreaming, errorMessage or notice changed.
  void stateChanged();
  void followUpInputChanged();

 private:
  void stream();
  void grow(std::size_t target, const std::string& text);
  void finish(std::size_t target, const AIResult<std::string>& result);

  AIEngineHooks hooks_;
  std::vector<AIChatMessage> messages_;
  std::string followUpInput_;
  bool isStreaming_ = false;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> notice_;
  std::optional<AIRequest> streamTask_;
};

// The most of one reply a window keeps: what a person can read, far below the engine's own cap,
// so a runaway stream costs the window bounded work. Reaching it stops the request.
inline constexpr std::size_t kLongestShownReply = std::size_t{2} << 20;

// An AI result and chat window (600 x 520, at least 440 x 340). Closing it stops its request
// before the opener's close callback runs. Its caller shows it.
class AIResultWindowController final : public FeatureWindowController {
 public:
  AIResultWindowController(const QString& title, CloseHandler onClose,
                           AIEngineHooks hooks = AIEngineHooks::standard());
  AIResultViewModel& viewModel() { return *viewModel_; }

 protected:
  void windowWillClose() override;

 private:
  AIResultViewModel* viewModel_;
};

// Whether a link in AI text may be opened: https, http and mailto only.
bool isOpenableAILink(const QString& url);

}  // namespace quorvane
